#!/usr/bin/env python3
"""Compares the two fits of a layout that goes on through climbs on data
files: the force steps (affimap --climbs=continue, settling by default at
1e-4) and the accelerated fit (affimap --fit=lbfgs).  For each file it
prints one table row: passes over the pairs (a step is one; an
energy-and-gradient evaluation or a refresh of the accelerated fit is one),
final correlations and their difference, the Procrustes disparity of the
two layouts (scipy.spatial.procrustes: 0 for the same shape), wall times
of the whole runs and of their fits alone (less the time of a run of no
step, -i0: reading, affinities, exponent, report), and the ratios.  Times come from one machine shared with other work: only
their ratios mean anything.

Usage: tools/compare-fits.py AFFIMAP [--options='-m1 -d10'] NAME=DATAFILE...
  e.g. tools/compare-fits.py build/affimap wines=wines.txt digits500=examples/digits500.txt

Data: tools/make-sklearn-data.py (wines, breast cancer) and
tools/make-digits-data.py (the first 500 or 1000 digits) make the files
from Debian's python3-sklearn.
"""
import re
import subprocess
import sys
import time

import numpy as np
from scipy.spatial import procrustes


def run(prog, options, path):
    start = time.monotonic()
    out = subprocess.run([prog, '--brief', *options, path], check=True, capture_output=True, text=True).stdout
    return out, time.monotonic() - start


def layout(out):
    rows = [l.split(':', 1)[1].split() for l in out.splitlines() if l.startswith('C ')]
    return np.array(rows, dtype=float)


def correlation(out):
    return float(re.search(r'correlation (\S+)', out).group(1))


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    prog = args.pop(0)
    options = ['-m1', '-d10']
    if args and args[0].startswith('--options='):
        options = args.pop(0).split('=', 1)[1].split()
    print('| data | N | step: passes | correlation | run (s) | fit (s) | lbfgs: passes | correlation | run (s) '
          '| fit (s) | passes ratio | fit time ratio | correlation difference | Procrustes disparity |')
    print('|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|')
    for arg in args:
        name, path = arg.split('=', 1)
        step, t_step = run(prog, options + ['--climbs=continue'], path)
        fast, t_fast = run(prog, options + ['--fit=lbfgs'], path)
        _, t_setup = run(prog, options + ['-i0'], path)
        f_step, f_fast = max(t_step - t_setup, 1e-3), max(t_fast - t_setup, 1e-3)
        p_step = len(re.findall(r'^I *\d+:', step, re.M))
        p_fast = int(re.findall(r'^R *\d+: passes (\d+)', fast, re.M)[-1])
        c_step, c_fast = correlation(step), correlation(fast)
        _, _, disparity = procrustes(layout(step), layout(fast))
        n = layout(step).shape[0]
        print(f'| {name} | {n} | {p_step} | {c_step:.6f} | {t_step:.2f} | {f_step:.2f} | {p_fast} | {c_fast:.6f} '
              f'| {t_fast:.2f} | {f_fast:.2f} | {p_fast / p_step:.3f} | {f_fast / f_step:.3f} '
              f'| {c_fast - c_step:+.6f} | {disparity:.2e} |', flush=True)


if __name__ == '__main__':
    main()
