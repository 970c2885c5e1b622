#!/bin/sh
# affimap-cooc's output read by affimap straight from a pipe (-m2 -) runs
# exactly as the same matrix read from a file, and so does affimap-map when
# it is built beside them:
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
exit $fail
