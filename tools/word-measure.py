#!/usr/bin/python3
"""Measures word maps of square-mode matrices, for the README's tables.

Usage:
  tools/word-measure.py [--dim=10] [--settle=1e-4] [--zeros]
                        [--option=AFFIMAP_OPTION]... BUILDDIR MATRIX...

For each MATRIX (a square-mode data file, as tools/word-matrices.sh builds
them) it runs the route of "Drawing a good map" with BUILDDIR's programs:

  1. affimap -m2 -g -dDIM --settle=REL MATRIX   (the high-dimensional layout)
     (--zeros adds --zeros=leave-out to both fits, --option any option)
  2. affimap-plot --format=coords               (its two principal axes)
  3. affimap -m2 -g -d2 -c START MATRIX         (the 2-D map)
  4. scikit-learn's t-SNE on the same pairs, with the distances
     affinity^(-1/bbb) (bbb from run 1; pairs left out get the largest
     distance), precomputed, init random, random_state 0

and prints one line per matrix: whether affimap refused it; the time of
each stage (each run's reading and smoothing, its exponent search, its
phases, as standard output delivers their lines, flushed at every step);
the pairs left out; each fit's correlation; and for the DIM-D layout, the
2-D map and t-SNE, the share of each word's 5 strongest partners (highest
affinity, from the run's L: listing) among its 5 nearest neighbours
(Euclidean), averaged over the words.

Needs numpy and scikit-learn (Debian's python3-numpy, python3-sklearn).
"""
import argparse
import os
import subprocess
import sys
import time

import numpy as np


def timed_run(cmd, env):
    """Runs cmd; returns its stdout lines, stderr, status and the arrival
    time (seconds from the start) of every stdout line."""
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, text=True)
    lines, times = [], []
    for line in p.stdout:
        lines.append(line)
        times.append(time.monotonic() - t0)
    err = p.stderr.read()
    p.wait()
    return lines, times, err, p.returncode, time.monotonic() - t0


def stages(lines, times):
    """Seconds of reading and smoothing, exponent search, phase 1 and
    phase 2 (0 without), from the arrival of the lines that end them."""
    def first(prefix, start=0):
        for k in range(start, len(lines)):
            if lines[k].startswith(prefix):
                return k
        return None
    raw = first('Raw affinities')
    scaling = first('Scaling')
    logsum = first('log-affinity sum')
    reit = first('Reiterating')
    listing = first('L: ')
    if listing is None:
        listing = first('aaa: ')
    out = {}
    out['smooth'] = times[raw] if raw is not None else float('nan')
    out['exponent'] = times[scaling] - times[scaling - 1] if scaling else float('nan')
    end1 = times[reit - 1] if reit is not None else times[listing - 1]
    out['phase1'] = end1 - times[logsum] if logsum is not None else float('nan')
    out['phase2'] = times[listing - 1] - times[reit] if reit is not None else 0.0
    return out


def parse(lines):
    logaff, coords, bbb, corr = [], [], None, None
    for line in lines:
        if line.startswith('L: '):
            logaff.append(float(line[3:].split(',')[1]))
        elif line.startswith('C '):
            coords.append([float(v) for v in line.split(':', 1)[1].split()])
        elif line.startswith('Scaling triangularisation bbb: ') or line.startswith('Scaling: '):
            bbb = float(line.split(':')[1].split()[0])
        elif line.startswith('aaa: '):
            corr = float(line.rsplit(' ', 1)[1])
    return np.array(logaff), np.array(coords), bbb, corr


def square(logaff, n):
    m = np.full((n, n), -np.inf)
    iu = np.triu_indices(n, 1)
    m[iu] = logaff
    m.T[iu] = logaff
    return m


def strongest(la, k=5):
    # Highest affinity first; ties by index (a stable sort of the negation).
    return [list(np.argsort(-row, kind='stable')[:k]) for row in la]


def nearest(x, k=5):
    d = np.sqrt(((x[:, None, :] - x[None, :, :]) ** 2).sum(-1))
    np.fill_diagonal(d, np.inf)
    return [list(np.argsort(row, kind='stable')[:k]) for row in d]


def share(strong, near):
    return float(np.mean([len(set(s) & set(t)) / len(s) for s, t in zip(strong, near)]))


def measure(build, path, args, env):
    name = os.path.basename(path)
    n = int(open(path).readline().split()[0])
    affimap = os.path.join(build, 'affimap')
    plot = os.path.join(build, 'affimap-plot')
    extra = (['--zeros=leave-out'] if args.zeros else []) + args.option
    row = {'matrix': name, 'n': n}
    lines, times, err, status, total = timed_run(
        [affimap, '-m2', '-g', '-d%d' % args.dim, '--settle=%s' % args.settle] + extra + [path], env)
    if status != 0:
        row['refused'] = err.strip().splitlines()[-1][:160]
        return row
    for line in err.splitlines():
        if '--zeros=leave-out:' in line:
            row['left_out'] = line.split(': ', 2)[2].split(' of ')[0]
    st = stages(lines, times)
    row.update({'hi_' + k: v for k, v in st.items()})
    row['hi_total'] = total
    row['hi_steps'] = sum(1 for line in lines if line.startswith('I') and not line.startswith('Iterations'))
    la, hi, bbb, row['hi_corr'] = parse(lines)
    m = square(la, n)
    strong = strongest(m)
    row['share_hi'] = share(strong, nearest(hi))
    run10 = os.path.join(args.work, name + '.d%d.out' % args.dim)
    open(run10, 'w').writelines(lines)
    start = os.path.join(args.work, name + '.start')
    t0 = time.monotonic()
    subprocess.run([plot, '--format=coords', '-o', start, run10, path], check=True)
    row['draw'] = time.monotonic() - t0
    lines2, times2, _, status2, total2 = timed_run([affimap, '-m2', '-g', '-d2', '-c', start] + extra + [path], env)
    st2 = stages(lines2, times2)
    row.update({'map_' + k: v for k, v in st2.items()})
    row['map_total'] = total2
    _, flat, _, row['map_corr'] = parse(lines2)
    row['share_map'] = share(strong, nearest(flat))
    from sklearn.manifold import TSNE
    d = np.exp(-m / bbb)
    finite = np.isfinite(d)
    np.fill_diagonal(d, 0.0)
    d[~finite] = d[finite].max()
    np.fill_diagonal(d, 0.0)
    t0 = time.monotonic()
    y = TSNE(n_components=2, metric='precomputed', init='random', random_state=0,
             perplexity=min(30.0, (n - 1) / 3.0)).fit_transform(d)
    row['tsne'] = time.monotonic() - t0
    row['share_tsne'] = share(strong, nearest(y))
    return row


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--dim', type=int, default=10)
    ap.add_argument('--settle', default='1e-4')
    ap.add_argument('--zeros', action='store_true', help='run affimap with --zeros=leave-out')
    ap.add_argument('--option', action='append', default=[], help='another affimap option for both fits')
    ap.add_argument('--work', default='/tmp', help='where the runs are kept')
    ap.add_argument('build')
    ap.add_argument('matrix', nargs='+')
    args = ap.parse_args()
    env = dict(os.environ, AFFIMAP_FLUSH_INTERVAL='0')
    for path in args.matrix:
        row = measure(args.build, path, args, env)
        print(' '.join('%s=%s' % (k, ('%.3f' % v) if isinstance(v, float) else v) for k, v in row.items()),
              flush=True)


if __name__ == '__main__':
    main()
