#!/bin/bash
# Usage: compare.sh STATUS PROG_A PROG_B [ARGS...]
# Runs both programs with ARGS.  Both must exit with STATUS and write the
# same bytes to stdout and to stderr, and at least one of the two streams
# must be non-empty.
set -u
want=$1
a=$2
b=$3
shift 3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$a" "$@" >"$tmp/a.out" 2>"$tmp/a.err"
sa=$?
"$b" "$@" >"$tmp/b.out" 2>"$tmp/b.err"
sb=$?
fail=0
for s in "$a:$sa" "$b:$sb"; do
  if [ "${s##*:}" != "$want" ]; then
    echo "${s%:*}: exit status ${s##*:}, expected $want"
    fail=1
  fi
done
for s in out err; do
  if ! cmp -s "$tmp/a.$s" "$tmp/b.$s"; then
    echo "--- std$s differs ($a vs $b):"
    diff "$tmp/a.$s" "$tmp/b.$s" | head -20
    fail=1
  fi
done
if [ ! -s "$tmp/a.out" ] && [ ! -s "$tmp/a.err" ]; then
  echo "no output at all"
  fail=1
fi
exit $fail
