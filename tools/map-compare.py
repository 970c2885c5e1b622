#!/usr/bin/python3
"""Measures affimap-map's maps beside PCA, MDS, t-SNE and UMAP on the same
data, in the same run, for the README's tables.

Usage:
  tools/map-compare.py [options] DATAFILE

DATAFILE holds one labelled row of measurements per item (affimap's
correlation and measurement modes); an item's class is the first capture
group of --group-by in its label (default: the text before the first
underscore, as in d3_17 -> d3).  Each method draws a 2-D map of the rows,
and each map is measured the same way:

  corr   the correlation of the log affinity of every pair with the log of
         its distance on the map (the affinities of --affinity: 1 / the
         Euclidean distance of the standardised rows, or (1 + r)^2 with r
         the correlation of two rows)
  knn5   5-NN class agreement: the share of each item's 5 nearest items
         on the map that are of its class, averaged
  trust  scikit-learn's trustworthiness at 10 neighbours, against the
         standardised rows
  time   wall-clock seconds of the method (affimap-map: the whole program)

The peers see the standardised rows (each column centred and divided by
its standard deviation), as a careful analyst gives them: PCA; metric MDS
(scikit-learn's SMACOF, random_state 0, 4 starts as its default); t-SNE
(perplexity 30, PCA start, random_state 0); UMAP (umap-learn, 15
neighbours, random_state 0).  Each affimap-map run is named by its
options (--run, repeatable; default: -m4 and -m1).

Options:
  --affimap PATH     the program (default build/affimap-map)
  --run OPTS         affimap-map options for one run, e.g. "-m4" or
                     "-m1 --flat=force"
  --peers LIST       comma-separated, of pca,mds,tsne,umap (default all)
  --affinity MODE    features (default) or correlation
  --group-by REGEX
  --markdown         print one Markdown table row per method

Needs numpy and scikit-learn (Debian's python3-numpy, python3-sklearn) and,
for UMAP, Debian's umap-learn.
"""
import argparse
import csv
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

import numpy as np


def read_rows(path):
    with open(path, encoding='utf-8') as f:
        n, items = (int(t) for t in f.readline().split())
        labels, rows = [], []
        for line in f:
            parts = line.split()
            if not parts:
                continue
            labels.append(parts[0])
            rows.append([float(t) for t in parts[1:items + 1]])
    return labels[:n], np.array(rows[:n])


def standardised(x):
    sd = x.std(axis=0)
    keep = sd > 0
    return (x[:, keep] - x[:, keep].mean(axis=0)) / sd[keep]


def log_affinities(x, kind):
    """The log affinity of every pair i < j, in pair order."""
    iu = np.triu_indices(len(x), 1)
    if kind == 'correlation':
        r = np.corrcoef(x)[iu]
        return 2.0 * np.log1p(np.clip(r, -1.0, 1.0))
    z = standardised(x)
    sq = (z * z).sum(axis=1)
    d2 = np.maximum(sq[:, None] + sq[None, :] - 2.0 * z @ z.T, 0.0)
    return -0.5 * np.log(d2[iu])


def measures(y, logaff, classes, z):
    from sklearn.manifold import trustworthiness
    n = len(y)
    iu = np.triu_indices(n, 1)
    d = np.sqrt(((y[:, None, :] - y[None, :, :]) ** 2).sum(axis=2))
    logd = np.log(d[iu])
    ok = np.isfinite(logd) & np.isfinite(logaff)
    corr = np.corrcoef(logaff[ok], logd[ok])[0, 1]
    np.fill_diagonal(d, np.inf)
    nearest = np.argsort(d, axis=1, kind='stable')[:, :5]
    cls = np.array(classes)
    knn5 = (cls[nearest] == cls[:, None]).mean()
    trust = trustworthiness(z, y, n_neighbors=10)
    return corr, knn5, trust


def run_affimap(program, opts, path, n):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, 'map.csv')
        cmd = [program] + shlex.split(opts) + ['--csv=' + out, '-o', os.path.join(tmp, 'map.svg'), path]
        t0 = time.perf_counter()
        p = subprocess.run(cmd, capture_output=True, text=True)
        secs = time.perf_counter() - t0
        if p.returncode != 0:
            sys.exit(f'{" ".join(cmd)} failed:\n{p.stderr}')
        with open(out, encoding='utf-8') as f:
            rows = list(csv.DictReader(f))
    keys = [k for k in rows[0] if k in ('c1', 'c2', 'pc1', 'pc2')]
    return np.array([[float(r[k]) for k in keys] for r in rows]), secs


def run_peer(name, z):
    t0 = time.perf_counter()
    if name == 'pca':
        from sklearn.decomposition import PCA
        y = PCA(n_components=2).fit_transform(z)
    elif name == 'mds':
        from sklearn.manifold import MDS
        y = MDS(n_components=2, random_state=0, normalized_stress=False).fit_transform(z)
    elif name == 'tsne':
        from sklearn.manifold import TSNE
        y = TSNE(n_components=2, init='pca', learning_rate='auto', random_state=0).fit_transform(z)
    elif name == 'umap':
        import umap
        y = umap.UMAP(n_components=2, random_state=0).fit_transform(z)
    else:
        sys.exit(f'unknown peer {name}')
    return y, time.perf_counter() - t0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('data')
    ap.add_argument('--affimap', default='build/affimap-map')
    ap.add_argument('--run', action='append')
    ap.add_argument('--peers', default='pca,mds,tsne,umap')
    ap.add_argument('--affinity', default='features', choices=['features', 'correlation'])
    ap.add_argument('--group-by', default=r'^([^_]*)_')
    ap.add_argument('--markdown', action='store_true')
    a = ap.parse_args()
    labels, x = read_rows(a.data)
    rx = re.compile(a.group_by)
    classes = [(rx.search(s).group(1) if rx.search(s) else s) for s in labels]
    z = standardised(x)
    logaff = log_affinities(x, a.affinity)
    name = os.path.basename(a.data)
    methods = [('affimap-map ' + o, lambda o=o: run_affimap(a.affimap, o, a.data, len(labels)))
               for o in (a.run or ['-m4', '-m1'])]
    methods += [(p, lambda p=p: run_peer(p, z)) for p in a.peers.split(',') if p]
    for method, fn in methods:
        y, secs = fn()
        corr, knn5, trust = measures(y, logaff, classes, z)
        if a.markdown:
            print(f'| {name} | {method} | {corr:.3f} | {knn5:.3f} | {trust:.3f} | {secs:.1f} |')
        else:
            print(f'{name}\t{method}\tcorr={corr:.3f}\tknn5={knn5:.3f}\ttrust={trust:.3f}\ttime={secs:.2f}')
        sys.stdout.flush()


if __name__ == '__main__':
    main()
