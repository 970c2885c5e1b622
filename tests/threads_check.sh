#!/bin/sh
# Runs affimap on the same generated inputs with 1, 2 and 3 threads
# (AFFIMAP_THREADS) and requires byte-identical output and status 0 (under
# ThreadSanitizer, a report changes both).
# Usage: threads_check.sh BINARY
set -u
bin=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# A 240 x 240 count matrix with a few clusters and many zero counts, the same kind
# of matrix with pairs of affinity 0 (for --zeros=leave-out), and 240
# rows of 12 measurements: deterministic, no randomness of the shell's own.
gen="$(dirname "$0")/gen_data.sh"
"$gen" square 240 7 6 14 > "$dir/square.txt" || { echo "cannot generate the inputs"; exit 1; }
"$gen" zeros 240 7 6 12 > "$dir/zeros.txt" || { echo "cannot generate the inputs"; exit 1; }
"$gen" rows 240 11 5 3 > "$dir/rows.txt" || { echo "cannot generate the inputs"; exit 1; }
fail=0
for run in "-m2 -g -i5 -d10 -a0.02 --zeros=leave-out zeros.txt" "-m2 -b4 -g -i6 -a0.02 -s0.3 square.txt" "-m2 -b4 -i3 square.txt" "-m1 -b4 -d3 -i8 -a0.02 rows.txt" \
           "-m1 -b4 -i3 rows.txt" "-m1 -d10 --fit=lbfgs rows.txt" "-m2 -g -d5 --fit=lbfgs square.txt"; do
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
