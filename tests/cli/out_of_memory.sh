#!/bin/bash
# Under a table of memory limits, a run of 1000 items either finishes with
# its whole report or ends with status 1 and a message saying that memory
# ran out: never an abort or a crash, whichever allocation fails (the
# working arrays, the exponent search's table, the steps' scratch).
# Usage: out_of_memory.sh BINARY
set -u
bin=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
awk 'BEGIN { n = 1000; m = 4; print n, m; s = 3
  for (i = 0; i < n; i++) { line = "r" i
    for (k = 0; k < m; k++) { s = (s * 1103515245 + 12345) % 2147483648; line = line " " s / 2147483648 }
    print line } }' > rows.txt
limits="8000 16000 24000 32000 40000 48000 64000 128000"   # KiB of address space
if ! (ulimit -v 128000; "$bin" --version > /dev/null 2>&1); then
  echo "skipped: the program cannot start under a memory limit here (sanitizer build?)"
  exit 0
fi
fail=0 ok=0 refused=0
for v in $limits; do
  (ulimit -v $v; AFFIMAP_THREADS=1 exec "$bin" -m1 -d2 -i1 --brief rows.txt > out 2> err)
  status=$?
  if [ $status = 0 ] && [ "$(grep -c '^C ' out)" = 1000 ] && [ ! -s err ]; then
    ok=$((ok + 1))
  elif [ $status = 1 ] && grep -qi 'out of memory' err && [ "$(wc -l < err)" = 1 ]; then
    refused=$((refused + 1))
  else
    echo "FAILED under ulimit -v $v: status $status, $(head -c 200 err)"
    fail=1
  fi
done
# The table must straddle what the run needs.
if [ $ok = 0 ] || [ $refused = 0 ]; then
  echo "FAILED: $ok runs finished and $refused ran out of memory; the limits no longer straddle the need"
  fail=1
fi
[ $fail = 0 ] && echo "$refused runs out of memory reported it, $ok finished"
exit $fail
