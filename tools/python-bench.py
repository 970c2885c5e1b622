#!/usr/bin/python3
"""Times the Python module beside the command line and beside scikit-learn.

    PYTHONPATH=build/python tools/python-bench.py DATA.txt [REPEATS [fit]]

1. affimap -m1 -d10 -i200 --brief DATA (a process, with reading the file and
   printing the report) against affimap.fit(X, mode="correlation", dim=10,
   max_steps=200) on the array already in memory, alternately, REPEATS times;
   then the same with --climbs=continue (climbs="continue"), so that all 200
   steps run.
2. (unless the third argument is "fit") From the array to a 2-D map: affimap.map(X, mode="correlation", via=10)
   beside sklearn.manifold.MDS() with its defaults, in the same run, with
   each map's trustworthiness (sklearn.manifold.trustworthiness, 10
   neighbours) against the data.
"""
import os
import statistics
import subprocess
import sys
import time
import warnings

import numpy as np

import affimap

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY = os.environ.get("AFFIMAP_BINARY", os.path.join(HERE, "..", "build", "affimap"))


def read_data(path):
    lines = open(path).read().split("\n")
    n, items = (int(x) for x in lines[0].split())
    return np.array([[float(v) for v in line.split()[1:1 + items]] for line in lines[1:1 + n]])


def seconds(f):
    t0 = time.perf_counter()
    r = f()
    return time.perf_counter() - t0, r


def main():
    path = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    X = read_data(path)
    print(f"data: {path}, {X.shape[0]} x {X.shape[1]}; threads: {os.environ.get('AFFIMAP_THREADS', 'all cores')}")
    for climbs in ("end", "continue"):
        cli, mod = [], []
        args = [BINARY, "-m1", "-d10", "-i200", "--brief", "--climbs=" + climbs, path]
        for _ in range(repeats):
            t, _ = seconds(lambda: subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                                  check=True))
            cli.append(t)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", affimap.AffimapWarning)
                t, r = seconds(lambda: affimap.fit(X, mode="correlation", dim=10, max_steps=200, climbs=climbs))
            mod.append(t)
        print(f"--climbs={climbs} ({r.steps[0]} moving steps):")
        for name, ts in (("  affimap -m1 -d10 -i200 --brief", cli), ("  affimap.fit(dim=10, max_steps=200)", mod)):
            print(f"{name}: median {statistics.median(ts):.3f} s, min {min(ts):.3f} s "
                  f"(runs {' '.join('%.3f' % t for t in ts)})")
        print(f"  module / command line: median {statistics.median(mod) / statistics.median(cli):.3f}, "
              f"min {min(mod) / min(cli):.3f}")
    if sys.argv[3:] == ["fit"]:
        return

    from sklearn.manifold import MDS, trustworthiness
    t_map, m = seconds(lambda: affimap.map(X, mode="correlation", via=10))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", FutureWarning)  # MDS's notice of a coming default
        t_mds, y = seconds(lambda: MDS().fit_transform(X))
    print(f"affimap.map(via=10): {t_map:.2f} s (high fit {m.high.seconds:.2f} s, {m.high.steps} steps, "
          f"2-D fit {m.final.seconds:.2f} s, {m.final.steps} steps), trustworthiness "
          f"{trustworthiness(X, m.coords, n_neighbors=10):.3f}")
    print(f"sklearn MDS() defaults: {t_mds:.2f} s, trustworthiness {trustworthiness(X, y, n_neighbors=10):.3f}")


if __name__ == "__main__":
    main()
