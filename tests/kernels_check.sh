#!/bin/sh
# Runs affimap on the same generated inputs with every kernel path the
# processor runs (AFFIMAP_KERNELS plain, sse2, avx2) on 1 and 2 threads and
# requires the same exit status and byte-identical standard output and
# standard error, each compared on its own; and requires that a value naming
# no path ends a run at once with status 1, a message and no output, while
# --version ignores it.
# Usage: kernels_check.sh BINARY
set -u
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# A 150 x 150 count matrix with a few clusters and many zero counts, the same kind
# of matrix with pairs of affinity 0 (for --zeros=leave-out), and 150
# rows of 12 measurements: deterministic, no randomness of the shell's own.
gen="$(dirname "$0")/gen_data.sh"
"$gen" square 150 3 5 12 > "$dir/square.txt" || { echo "cannot generate the inputs"; exit 1; }
"$gen" zeros 150 3 5 12 > "$dir/zeros.txt" || { echo "cannot generate the inputs"; exit 1; }
"$gen" rows 150 5 7 4 > "$dir/rows.txt" || { echo "cannot generate the inputs"; exit 1; }
# The paths this processor runs: a run on the others stops at once.
paths=plain
for p in sse2 avx2; do
  (cd "$dir" && AFFIMAP_KERNELS=$p "$bin" -m1 -b4 -i0 --brief rows.txt > /dev/null 2> probe.err)
  grep -q "cannot run" "$dir/probe.err" || paths="$paths $p"
done
fail=0
for run in "-m2 -g -i5 -d10 -a0.02 --zeros=leave-out zeros.txt" "-m2 -b4 -g -i5 -d10 -a0.02 square.txt" "-m2 -i3 -d5 square.txt" "-m1 -b4 -d10 -i8 -a0.02 -s0.3 rows.txt" \
           "-m1 -b4 -d2 -i6 rows.txt" "-m1 -b4 -d33 -i3 rows.txt" "-m1 -b4 -i2 rows.txt"; do
  (cd "$dir" && AFFIMAP_KERNELS=plain AFFIMAP_THREADS=1 "$bin" $run > want.out 2> want.err)
  want_status=$?
  if [ $want_status -ne 0 ] || [ ! -s "$dir/want.out" ]; then
    echo "the plain kernels on 1 thread: status $want_status, $(wc -c < "$dir/want.out") bytes: $run"
    fail=1
  fi
  for p in $paths; do
    for t in 1 2; do
      (cd "$dir" && AFFIMAP_KERNELS=$p AFFIMAP_THREADS=$t "$bin" $run > got.out 2> got.err)
      status=$?
      for stream in out err; do
        if ! cmp -s "$dir/want.$stream" "$dir/got.$stream"; then
          echo "standard $stream DIFFERS on the $p kernels with $t threads: $run"
          fail=1
        fi
      done
      if [ $status -ne $want_status ]; then
        echo "exit status $status, not $want_status, on the $p kernels with $t threads: $run"
        fail=1
      fi
    done
  done
done
(cd "$dir" && AFFIMAP_KERNELS=avx3 "$bin" -m1 -b4 rows.txt > bad.out 2> bad.err)
status=$?
if [ $status -ne 1 ] || [ -s "$dir/bad.out" ] || \
   [ "$(cat "$dir/bad.err")" != "affimap: AFFIMAP_KERNELS=avx3: expected plain, sse2 or avx2 (or unset)" ]; then
  echo "AFFIMAP_KERNELS=avx3: status $status, stdout $(wc -c < "$dir/bad.out") bytes, stderr: $(cat "$dir/bad.err")"
  fail=1
fi
AFFIMAP_KERNELS=avx3 "$bin" --version > "$dir/v.out" 2> "$dir/v.err"
status=$?
if [ $status -ne 0 ] || [ -s "$dir/v.err" ] || ! grep -q '^affimap ' "$dir/v.out"; then
  echo "AFFIMAP_KERNELS=avx3 --version: status $status, stderr: $(cat "$dir/v.err")"
  fail=1
fi
[ $fail = 0 ] && echo "same bytes on the $paths kernels, on 1 and 2 threads"
exit $fail
