#!/bin/bash
# Whole runs on 200 items in both modes (and the second phase in square
# mode), with the default settings: they must end with status 0, a complete
# report, nothing on standard error and no NaN.  Under the sanitizer build
# this is the check that a realistic run touches no memory it should not.
# The fits of the random counts end at an early climb with a correlation
# near 0 (-0.15 in 199 dimensions, where --climbs=continue reaches -0.75):
# their standard error holds the warning that says so, and nothing else.
# Usage: large_runs.sh BINARY
set -u
bin=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir" <<'PY'
import random, sys
d = sys.argv[1]
rnd = random.Random(200)
n = 200
m = [[0] * n for _ in range(n)]
for i in range(n):
    for j in range(i + 1, n):
        m[i][j] = m[j][i] = rnd.choice([0, 1, 1, 1, 2, 2, 3, 4, 5, 7, 11, 19])
with open(f'{d}/square.txt', 'w') as f:
    f.write(f'{n} {n}\n')
    for i in range(n):
        f.write(f'w{i} ' + ' '.join(map(str, m[i])) + '\n')
with open(f'{d}/corr.txt', 'w') as f:
    f.write(f'{n} 12\n')
    for i in range(n):
        base = rnd.random()
        f.write(f'r{i} ' + ' '.join('%.4f' % (base * k + rnd.gauss(0, 1)) for k in range(12)) + '\n')
PY
fail=0
early='^affimap: warning: phase 1 ended after [0-9]* steps\?, at the first climb of the total force'
# run|what standard error holds: nothing, or the early-end warning alone
for line in "-m1 corr.txt|nothing" "-m2 square.txt|early" "-m2 -g -d2 square.txt|early" \
            "-m2 -g -d2 --climbs=continue square.txt|nothing"; do
  run=${line%|*}
  (cd "$dir" && "$bin" $run > out 2> err)
  status=$?
  if [ "${line#*|}" = early ]; then
    if [ "$(wc -l < "$dir/err")" != 1 ] || ! grep -q "$early" "$dir/err"; then
      echo "FAILED: affimap $run: expected the early-end warning alone on standard error"
      head -5 "$dir/err"
      fail=1
    fi
    : > "$dir/err"
  fi
  n_c=$(grep -c '^C ' "$dir/out")
  n_d=$(grep -c '^D ' "$dir/out")
  if [ $status != 0 ] || [ -s "$dir/err" ] || [ "$n_c" != 200 ] || [ "$n_d" != 200 ] \
     || grep -q nan "$dir/out"; then
    echo "FAILED: affimap $run (status $status, $n_c C lines, $n_d D lines)"
    head -5 "$dir/err"
    fail=1
  fi
done
exit $fail
