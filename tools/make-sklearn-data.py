#!/usr/bin/env python3
"""Builds correlation-mode data files from the small tables that Debian's
python3-sklearn ships, for measuring fits on ordinary real data (they are
not bundled):

  wines          178 wines x 13 chemical measurements, 3 cultivars
  breast-cancer  569 tumour samples x 30 cell-nucleus features, 2 classes
  iris           150 iris flowers x 4 measurements, 3 species

Each feature (column) is standardised over the samples: its mean is
subtracted and the result divided by its standard deviation (population
form).  Without it the features with the largest units would decide every
correlation (the wines' proline runs to 1680, their hue below 2).
Standardising each row instead would change nothing: the correlation of two
rows does not depend on either row's offset or scale.

Each item is one sample, labelled c<class>_<row> (row: its 0-based row in
the source), so that groups can be read off a map.

Usage: tools/make-sklearn-data.py NAME [DATADIR] > NAME.txt
"""
import csv
import math
import sys

SOURCES = {'wines': 'wine_data.csv', 'breast-cancer': 'breast_cancer.csv', 'iris': 'iris.csv'}

if len(sys.argv) < 2 or sys.argv[1] not in SOURCES:
    sys.exit('usage: make-sklearn-data.py {%s} [DATADIR]' % ','.join(SOURCES))
name = sys.argv[1]
datadir = sys.argv[2] if len(sys.argv) > 2 else '/usr/lib/python3/dist-packages/sklearn/datasets/data'
source = f'{datadir}/{SOURCES[name]}'

with open(source, encoding='ascii', newline='') as f:
    rows = [r for r in csv.reader(f) if r]
# The first line holds the number of samples, of features, then class names.
samples, features = int(rows[0][0]), int(rows[0][1])
table = rows[1:]
if len(table) != samples:
    sys.exit(f'{source}: {len(table)} rows, {samples} declared')
values = []
classes = []
for i, r in enumerate(table):
    if len(r) != features + 1:
        sys.exit(f'{source}: row {i + 2} has {len(r)} fields, {features + 1} expected')
    values.append([float(v) for v in r[:features]])
    classes.append(int(float(r[features])))

for k in range(features):
    column = [row[k] for row in values]
    mean = sum(column) / samples
    sd = math.sqrt(sum((v - mean) ** 2 for v in column) / samples)
    if sd == 0.0:
        sys.exit(f'{source}: feature {k} has no spread')
    for row in values:
        row[k] = (row[k] - mean) / sd

out = [f'{samples} {features}']
for i, row in enumerate(values):
    out.append(' '.join([f'c{classes[i]}_{i}'] + ['%.6g' % v for v in row]))
sys.stdout.write('\n'.join(out) + '\n')
