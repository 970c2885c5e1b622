#!/bin/sh
# affimap-cooc's output read by affimap straight from a pipe (-m2 -) runs
# exactly as the same matrix read from a file, and so does affimap-map when
# it is built beside them; affimap-cooc reads standard input, and a failed
# write ends it with status 1 and the system's reason:
# pipe_test.sh AFFIMAP_COOC AFFIMAP DATADIR
set -u
cooc=$1
affimap=$2
data=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
"$cooc" --lower --top=12 "$data/genesis.txt" > "$tmp/m.txt" || { echo "affimap-cooc failed"; exit 1; }
"$cooc" --lower --top=12 "$data/genesis.txt" | "$affimap" -m2 -g -d3 --brief - > "$tmp/pipe.out" 2> "$tmp/pipe.err"
[ $? -eq 0 ] || { echo "affimap -m2 - on the pipe failed:"; cat "$tmp/pipe.err"; fail=1; }
(cd "$tmp" && "$affimap" -m2 -g -d3 --brief m.txt) > "$tmp/file.out" 2> "$tmp/file.err"
sed 's/^File m\.txt$/File -/' "$tmp/file.out" > "$tmp/file-as-pipe.out"
cmp -s "$tmp/pipe.out" "$tmp/file-as-pipe.out" || { echo "pipe and file runs differ:"; diff "$tmp/pipe.out" "$tmp/file-as-pipe.out" | head; fail=1; }
cmp -s "$tmp/pipe.err" "$tmp/file.err" || { echo "pipe and file runs differ on stderr"; fail=1; }
grep -q '^aaa: ' "$tmp/pipe.out" || { echo "no model line in the run"; fail=1; }
map=$(dirname "$affimap")/affimap-map
if [ -x "$map" ]; then
  "$cooc" --lower --top=12 "$data/genesis.txt" | "$map" -m2 - > "$tmp/map.out" 2> "$tmp/map.err" ||
    { echo "affimap-map on the pipe failed:"; cat "$tmp/map.err"; fail=1; }
fi
# Standard input, as the text.
"$cooc" --lower --top=12 < "$data/genesis.txt" | cmp -s - "$tmp/m.txt" || { echo "standard input read differently"; fail=1; }
# Write errors.
for target in /dev/full closed; do
  if [ "$target" = closed ]; then
    "$cooc" "$data/genesis.txt" >&- 2> "$tmp/w.err"
  else
    "$cooc" "$data/genesis.txt" > /dev/full 2> "$tmp/w.err"
  fi
  status=$?
  grep -q '^affimap-cooc: cannot write standard output: ' "$tmp/w.err" && [ $status -eq 1 ] ||
    { echo "write to $target: status $status, $(cat "$tmp/w.err")"; fail=1; }
done
exit $fail
