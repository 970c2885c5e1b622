#!/bin/bash
# Affinity mode (-m3) treats its matrix as the processed affinities of the
# other modes: a correlation-mode run and an affinity-mode run on the same
# processed affinities (computed here with the same arithmetic, written
# with 17 significant digits so that they read back to the same bits) print
# the same processed dump, exponent, fit and report, byte for byte.  The
# lower triangle and the diagonal of the matrix take no part.
# Usage: affinity_mode.sh BINARY
set -u
bin=$(realpath "$1")
# The reference's own correlation computes the affinities written below.
ref=$(realpath "$(dirname "$0")/../reference")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
fail=0
for seed in 1 2 3; do
  REFERENCE=$ref python3 - "$seed" <<'PY'
import os, random, sys
sys.path.insert(0, os.environ['REFERENCE'])
from affimap_ref import corr  # the correlation's arithmetic, step for step
random.seed(int(sys.argv[1]))
n, m = 7, 6
rows = [[round(random.uniform(-5, 5), 3) for _ in range(m)] for _ in range(n)]
with open('rows.txt', 'w') as f:
    f.write('%d %d\n' % (n, m))
    for i, r in enumerate(rows):
        f.write('r%d %s\n' % (i, ' '.join(repr(v) for v in r)))

def aff(i, j):
    t = 1 + (1.0 if i == j else corr(rows[min(i, j)], rows[max(i, j)], m))
    return t * t

with open('affinities.txt', 'w') as f:
    f.write('%d %d\n' % (n, n))
    for i in range(n):
        # Upper triangle as computed, diagonal 4 as correlation mode dumps it;
        # the lower triangle is scrambled, and affinity mode must not read it.
        f.write('r%d %s\n' % (i, ' '.join('%.17g' % (aff(i, j) if j >= i else aff(i, j) * 1.5) for j in range(n))))
PY
  args="-i40 -d2 -r$seed"
  "$bin" -m1 $args rows.txt > m1.out 2> m1.err
  s1=$?
  "$bin" -m3 $args affinities.txt > m3.out 2> m3.err
  s3=$?
  # Standard error: the same warnings about the fit (an early end, say),
  # and affinity mode's one about its scrambled lower triangle besides.
  if [ $s1 != 0 ] || [ $s3 != 0 ] || ! cmp -s m1.err <(grep -v 'warning: the matrix is not symmetric' m3.err) \
     || ! cmp -s <(sed -n '/^Processed affinities/,$p' m1.out) <(sed -n '/^Processed affinities/,$p' m3.out) \
     || [ "$(sed -n 2p m3.out)" != "Mode is affinities" ] \
     || ! grep -q '^affimap: affinities.txt:3: warning: the matrix is not symmetric: .*the upper triangle, right of the diagonal, is used$' m3.err; then
    echo "FAILED for seed $seed (status $s1 and $s3):"
    diff <(sed -n '/^Processed affinities/,$p' m1.out) <(sed -n '/^Processed affinities/,$p' m3.out) | head -5
    cat m1.err m3.err
    fail=1
  fi
done
[ $fail = 0 ] && echo "affinity mode gives correlation mode's run on the same processed affinities"
exit $fail
