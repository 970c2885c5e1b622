#!/bin/sh
# A phase that reaches the default step limit says so on standard error and
# changes nothing on standard output; a limit set with -i, or a phase that
# settles, says nothing.  Usage: step_limit.sh AFFIMAP
set -u
bin=$1
data=$(cd "$(dirname "$0")/../data" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$data"
fail=0
# Tiny steps: the total force falls at every one of the 50000.
"$bin" -m1 -b4 -a0.0001 corr4.txt > "$tmp/default.out" 2> "$tmp/default.err" || fail=1
"$bin" -m1 -b4 -a0.0001 -i50000 corr4.txt > "$tmp/given.out" 2> "$tmp/given.err" || fail=1
want="affimap: phase 1 reached the step limit, 50000 steps (-i50000), before it ended by itself; --settle=1e-4 ends a phase once it has settled, -iK sets the limit"
[ "$(cat "$tmp/default.err")" = "$want" ] || { echo "default limit: stderr is '$(cat "$tmp/default.err")'"; fail=1; }
[ -s "$tmp/given.err" ] && { echo "-i50000: stderr is '$(cat "$tmp/given.err")'"; fail=1; }
cmp -s "$tmp/default.out" "$tmp/given.out" || { echo "standard output differs with the note"; fail=1; }
"$bin" -m1 -b4 -a0.0001 --settle=0.1 corr4.txt > /dev/null 2> "$tmp/settle.err" || fail=1
[ -s "$tmp/settle.err" ] && { echo "--settle: stderr is '$(cat "$tmp/settle.err")'"; fail=1; }
exit $fail
