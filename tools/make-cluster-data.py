#!/usr/bin/env python3
"""Writes a measurement-mode table of N rows of 20 features in 10 clusters:
cluster centres drawn with standard deviation 4, each row its cluster's
centre plus unit noise, labelled c<cluster>_<row>.  The same N and seed
give the same file.  It is the table of the README's "The map at scale".

Usage: tools/make-cluster-data.py N [SEED] > table.txt
"""
import sys

import numpy as np


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[-1])
    n = int(sys.argv[1])
    rng = np.random.default_rng(int(sys.argv[2]) if len(sys.argv) == 3 else 5)
    features, clusters = 20, 10
    centres = rng.normal(scale=4.0, size=(clusters, features))
    label = rng.integers(0, clusters, size=n)
    rows = centres[label] + rng.normal(size=(n, features))
    out = sys.stdout
    out.write(f"{n} {features}\n")
    for i in range(n):
        out.write(f"c{label[i]}_{i} " + " ".join(f"{v:.6f}" for v in rows[i]) + "\n")


if __name__ == "__main__":
    main()
