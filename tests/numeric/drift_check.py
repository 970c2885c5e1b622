#!/usr/bin/env python3
"""A long fit whose layout drifts away from the origin keeps its precision.

Runs affimap on the bundled word matrix at -d5 with the second phase, a fit
whose steps contract the layout, so that rescaling about the origin pushes
the centroid out past the re-centring limit several times.  Checks that

  - the fit runs well past the few hundred steps after which rounding noise
    in coarse co-ordinates would make the total force climb;
  - the printed co-ordinates are not confined to a coarse binary grid;
  - the phase ended on a refused step, so the printed distances describe
    the printed co-ordinates: they agree to the printed precision.

Usage: drift_check.py BINARY DATAFILE
"""
import itertools
import math
import subprocess
import sys


def main(binary, datafile):
    out = subprocess.run([binary, '-m2', '-g', '-d5', datafile], check=True, capture_output=True,
                         text=True).stdout.splitlines()
    steps = sum(1 for l in out if l.startswith('I'))
    C = [[float(t) for t in l.split(':', 1)[1].split()] for l in out if l.startswith('C ')]
    D = [[float(t) for t in l.split(':', 1)[1].split()] for l in out if l.startswith('D ')]
    errors = []
    if steps < 2000:
        errors.append('only %d steps: the fit stopped early' % steps)
    last = [l for l in out if l.startswith(('I', 'Force climbing'))][-1]
    if not last.startswith('Force climbing'):
        errors.append('the last phase did not end on a refused step')
    # On a grid of 1/8192 or coarser, every value times 8192 is a whole number
    # (to within what six decimals show).
    on_grid = sum(1 for row in C for x in row if abs(x * 8192 - round(x * 8192)) < 0.005)
    if on_grid > len(C) * len(C[0]) // 2:
        errors.append('%d of %d co-ordinates lie on a 1/8192 grid' % (on_grid, len(C) * len(C[0])))
    worst = max(abs(math.dist(C[i], C[j]) - D[i][j]) for i, j in itertools.combinations(range(len(C)), 2))
    # %1.3f rounds by up to 0.0005; the co-ordinates' %f adds a few 1e-6.
    if worst > 0.00051:
        errors.append('printed distances differ from the co-ordinates by up to %g' % worst)
    for e in errors:
        print('drift_check: ' + e)
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1], sys.argv[2]))
