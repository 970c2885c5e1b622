#!/bin/sh
# Runs affimap on the same generated inputs with 1, 2 and 3 threads
# (AFFIMAP_THREADS) and requires byte-identical output and status 0 (under
# ThreadSanitizer, a report changes both).
# Usage: threads_check.sh BINARY
set -u
bin=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# A 240 x 240 count matrix with a few clusters and many zero counts, and 240
# rows of 12 measurements: deterministic, no randomness of the shell's own.
awk 'BEGIN { n = 240; print n, n; s = 7
  for (i = 0; i < n; i++) { line = "w" i
    for (j = 0; j < n; j++) { s = (s * 1103515245 + 12345) % 2147483648
      c = int((s / 2147483648) * ((i % 6 == j % 6) ? 14 : 3)); line = line " " c }
    print line } }' > "$dir/square.txt"
# The same kind of matrix where every tenth item has no count of 1, so that
# the zero counts between two of them get affinity 0 (--zeros=leave-out).
awk 'BEGIN { n = 240; print n, n; s = 7
  for (i = 0; i < n; i++) { line = "z" i
    for (j = 0; j < n; j++) { s = (s * 1103515245 + 12345) % 2147483648
      c = int((s / 2147483648) * ((i % 6 == j % 6) ? 12 : 3))
      if (c == 1 && (i % 10 == 0 || j % 10 == 0)) c = 2
      line = line " " c }
    print line } }' > "$dir/zeros.txt"
awk 'BEGIN { n = 240; m = 12; print n, m; s = 11
  for (i = 0; i < n; i++) { line = "x" i
    for (k = 0; k < m; k++) { s = (s * 1103515245 + 12345) % 2147483648
      v = (i % 5) * (k % 3) + (s / 2147483648) * 2; line = line " " v }
    print line } }' > "$dir/rows.txt"
fail=0
for run in "-m2 -g -i5 -d10 -a0.02 --zeros=leave-out zeros.txt" "-m2 -b4 -g -i6 -a0.02 -s0.3 square.txt" "-m2 -b4 -i3 square.txt" "-m1 -b4 -d3 -i8 -a0.02 rows.txt" \
           "-m1 -b4 -i3 rows.txt"; do
  (cd "$dir" && AFFIMAP_THREADS=1 "$bin" $run > one.out 2>&1)
  for t in 2 3; do
    (cd "$dir" && AFFIMAP_THREADS=$t "$bin" $run > many.out 2>&1)
    status=$?
    if [ $status != 0 ] || ! cmp -s "$dir/one.out" "$dir/many.out"; then
      echo "DIFFERS with $t threads (status $status): $run"
      diff "$dir/one.out" "$dir/many.out" | head -20
      fail=1
    fi
  done
done
[ $fail = 0 ] && echo "same bytes on 1, 2 and 3 threads"
exit $fail
