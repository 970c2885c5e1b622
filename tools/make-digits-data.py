#!/usr/bin/env python3
"""Builds examples/digits500.txt, the bundled correlation-mode example.

Source: UCI Machine Learning Repository, Optical Recognition of Handwritten
Digits (E. Alpaydin and C. Kaynak, 1998; licence CC BY 4.0), in the copy of
1797 images that Debian's python3-sklearn ships as
/usr/lib/python3/dist-packages/sklearn/datasets/data/digits.csv.gz.  Each
CSV row holds the 64 pixel counts (0 to 16) of one 8 x 8 image, row by row,
and then the digit.

Each item of the output is one image, labelled d<digit>_<row> (row: its
0-based row in the source), with its 64 pixel counts as values.

Usage: tools/make-digits-data.py [SOURCE [ROWS]] > examples/digits500.txt
"""
import csv
import gzip
import sys

source = sys.argv[1] if len(sys.argv) > 1 else \
    '/usr/lib/python3/dist-packages/sklearn/datasets/data/digits.csv.gz'
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 500

with gzip.open(source, 'rt', encoding='ascii', newline='') as f:
    table = [r for r in csv.reader(f) if r]
if len(table) < rows:
    sys.exit(f'{source}: {len(table)} rows, {rows} wanted')
out = [f'{rows} 64']
for i, r in enumerate(table[:rows]):
    if len(r) != 65:
        sys.exit(f'{source}: row {i + 1} has {len(r)} fields, 65 expected')
    pixels = [str(int(float(v))) for v in r[:64]]
    digit = int(float(r[64]))
    out.append(' '.join([f'd{digit}_{i}'] + pixels))
sys.stdout.write('\n'.join(out) + '\n')
