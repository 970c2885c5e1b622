#!/usr/bin/python3
"""Times the Python module beside the command line and beside scikit-learn.

    PYTHONPATH=build/python tools/python-bench.py DATA.txt [REPEATS]

1. affimap -m1 -d10 -i200 --brief DATA (a process, with reading the file and
   printing the report) against affimap.fit(X, mode="correlation", dim=10,
   max_steps=200) on the array already in memory, alternately, REPEATS times.
2. From the array to a 2-D map: affimap.map(X, mode="correlation", via=10)
   beside sklearn.manifold.MDS() with its defaults, in the same run, with
   each map's trustworthiness (sklearn.manifold.trustworthiness, 10
   neighbours) against the data.
"""
import os
import statistics
import subprocess
import sys
import time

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
    cli, mod = [], []
    for _ in range(repeats):
        t, _ = seconds(lambda: subprocess.run([BINARY, "-m1", "-d10", "-i200", "--brief", path],
                                              stdout=subprocess.DEVNULL, check=True))
        cli.append(t)
        t, _ = seconds(lambda: affimap.fit(X, mode="correlation", dim=10, max_steps=200))
        mod.append(t)
    print(f"affimap -m1 -d10 -i200 --brief: median {statistics.median(cli):.3f} s  (runs {' '.join('%.3f' % t for t in cli)})")
    print(f"affimap.fit(dim=10, max_steps=200): median {statistics.median(mod):.3f} s  (runs {' '.join('%.3f' % t for t in mod)})")
    print(f"module / command line: {statistics.median(mod) / statistics.median(cli):.3f}")

    from sklearn.manifold import MDS, trustworthiness
    t_map, m = seconds(lambda: affimap.map(X, mode="correlation", via=10))
    t_mds, y = seconds(lambda: MDS().fit_transform(X))
    print(f"affimap.map(via=10): {t_map:.2f} s (high fit {m.high.seconds:.2f} s, {m.high.steps} steps, "
          f"2-D fit {m.final.seconds:.2f} s, {m.final.steps} steps), trustworthiness "
          f"{trustworthiness(X, m.coords, n_neighbors=10):.3f}")
    print(f"sklearn MDS() defaults: {t_mds:.2f} s, trustworthiness {trustworthiness(X, y, n_neighbors=10):.3f}")


if __name__ == "__main__":
    main()
