#!/bin/sh
# Runs one fit at 1, 2 and 4 threads and at the default thread count while
# a busy loop holds one core, and prints each one's median wall time and
# its ratio to one thread's (below 1: faster than one thread).  The runs
# take turns (1, 2, 4, default, 1, 2, ...), so that a change in the
# machine's other load falls on all of them alike.  The default thread
# count must never be slower than one thread.
#
# Usage: tools/thread-ratios.sh AFFIMAP DATAFILE [REPEATS [OPTIONS...]]
#   e.g. tools/thread-ratios.sh build/affimap examples/digits500.txt 7 -m1 -d10 -i300
set -e
usage='usage: thread-ratios.sh AFFIMAP DATAFILE [REPEATS [OPTIONS...]]'
prog=${1:?$usage}
data=${2:?$usage}
repeats=${3:-7}
if [ $# -ge 3 ]; then shift 3; else shift $#; fi
[ $# -gt 0 ] || set -- -m1 -d10 -i300
dir=$(mktemp -d)
# The other core's load: a loop of our own, ended by its id.
sh -c 'while :; do :; done' &
busy=$!
trap 'kill $busy 2>/dev/null; rm -rf "$dir"' EXIT INT TERM

now() { date +%s.%N; }
i=0
while [ $i -lt "$repeats" ]; do
  for t in 1 2 4 default; do
    s=$(now)
    if [ $t = default ]; then
      env -u AFFIMAP_THREADS "$prog" --brief "$@" "$data" >/dev/null 2>&1 || true
    else
      AFFIMAP_THREADS=$t "$prog" --brief "$@" "$data" >/dev/null 2>&1 || true
    fi
    e=$(now)
    echo "$s $e" | awk '{printf "%.3f\n", $2 - $1}' >> "$dir/$t"
  done
  i=$((i + 1))
done
median() { sort -n "$1" | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
t1=$(median "$dir/1")
printf 'threads  median wall (s)  ratio to 1 thread\n'
for t in 1 2 4 default; do
  m=$(median "$dir/$t")
  printf '%7s  %15s  %17s\n' $t "$m" "$(echo "$m $t1" | awk '{printf "%.2f", $1 / $2}')"
done
