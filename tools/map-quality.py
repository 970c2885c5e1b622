#!/usr/bin/python3
"""Measures how good a map is, from affimap reports, for the README's tables.

Usage:
  tools/map-quality.py [options] REPORT DATAFILE

REPORT is the whole standard output of an affimap run (not --brief: its
`L:` lines give each pair's log affinity); DATAFILE is that run's data file,
whose first token on each row labels the item.  Prints one line of
`name=value` figures:

  corr    the correlation of log affinity with log distance, the distances
          taken from the report's final co-ordinates (its C block)
  knn5    5-NN class agreement: for each item, the share of its 5 nearest
          items (Euclidean, on the report's co-ordinates) in its own class,
          averaged; the class is the label's first capture group of
          --group-by (default: the leading run of letters and digits
          before an underscore, as in d3_17 -> d3)
  faith   with --high HIGH: the share of each item's 10 nearest items in
          HIGH's layout that are also among its 10 nearest in REPORT's,
          averaged (how faithful a flat map is to the layout it came from)

With --mds, scikit-learn's metric MDS (its defaults, random_state 0, and
normalized_stress False: scikit-learn 1.2's default, said so as to silence
its warning) is run on the same pairs, with dissimilarities
affinity^(-1/bbb) (bbb from the report's exponent line), and its time, corr
and knn5 (and faith) are printed as well.

Needs numpy (and scikit-learn for --mds): Debian's python3-numpy and
python3-sklearn.
"""
import argparse
import re
import sys
import time

import numpy as np


def read_report(path):
    logaff, coords, bbb = [], [], None
    with open(path) as f:
        for line in f:
            if line.startswith('L: '):
                logaff.append(float(line[3:].split(',')[1]))
            elif line.startswith('C '):
                coords.append([float(v) for v in line.split(':', 1)[1].split()])
            elif line.startswith('Scaling triangularisation bbb: '):
                bbb = float(line.split()[3])
            elif line.startswith('Scaling: '):
                bbb = float(line.split()[1])
    return np.array(logaff), np.array(coords), bbb


def read_labels(path):
    with open(path) as f:
        n = int(f.readline().split()[0])
        return [next(f).split()[0] for _ in range(n)]


def pair_distances(x):
    d = np.sqrt(((x[:, None, :] - x[None, :, :]) ** 2).sum(-1))
    return d


def upper(m):
    i, j = np.triu_indices(m.shape[0], 1)
    return m[i, j]


def correlation(logaff, x):
    return float(np.corrcoef(logaff, np.log(upper(pair_distances(x))))[0, 1])


def neighbours(x, k):
    d = pair_distances(x)
    np.fill_diagonal(d, np.inf)
    return np.argsort(d, axis=1, kind='stable')[:, :k]


def knn_agreement(x, classes, k=5):
    nb = neighbours(x, k)
    c = np.array(classes)
    return float((c[nb] == c[:, None]).mean())


def faithfulness(high, low, k=10):
    a, b = neighbours(high, k), neighbours(low, k)
    return float(np.mean([len(set(a[i]) & set(b[i])) / k for i in range(len(a))]))


def main():
    p = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    p.add_argument('report')
    p.add_argument('datafile')
    p.add_argument('--group-by', default=r'^([^_]+)_')
    p.add_argument('--high')
    p.add_argument('--mds', action='store_true')
    a = p.parse_args()
    logaff, x, bbb = read_report(a.report)
    labels = read_labels(a.datafile)
    rx = re.compile(a.group_by)
    classes = [(m.group(1) if (m := rx.search(s)) else s) for s in labels]
    if len(x) != len(labels) or len(logaff) != len(x) * (len(x) - 1) // 2:
        sys.exit(f'{a.report}: {len(x)} items and {len(logaff)} pairs, {len(labels)} labels')
    out = [f'corr={correlation(logaff, x):.3f}', f'knn5={knn_agreement(x, classes):.3f}']
    if a.high:
        _, h, _ = read_report(a.high)
        out.append(f'faith={faithfulness(h, x):.3f}')
    if a.mds:
        from sklearn.manifold import MDS
        n = len(x)
        diss = np.zeros((n, n))
        i, j = np.triu_indices(n, 1)
        diss[i, j] = np.exp(-logaff / bbb)
        diss[j, i] = diss[i, j]
        t0 = time.perf_counter()
        y = MDS(dissimilarity='precomputed', random_state=0, normalized_stress=False).fit_transform(diss)
        t = time.perf_counter() - t0
        out += [f'mds_time={t:.2f}', f'mds_corr={correlation(logaff, y):.3f}',
                f'mds_knn5={knn_agreement(y, classes):.3f}']
        if a.high:
            out.append(f'mds_faith={faithfulness(h, y):.3f}')
    print(' '.join(out))


if __name__ == '__main__':
    main()
