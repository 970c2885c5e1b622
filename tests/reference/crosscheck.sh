#!/bin/bash
# Runs affimap and the straightforward reference (affimap_ref.py) on the same
# small inputs (tests/data) and settings (runs.txt) and requires
# byte-identical standard output and the same exit status, and the same
# warning about a phase that an early climb ended (standard error).
# Usage: crosscheck.sh BINARY
set -u
bin=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$here/../data"
fail=0
while read -r file args; do
  [ -z "$file" ] || [ "${file:0:1}" = "#" ] && continue
  "$bin" $args "$file" > "$tmp/ours" 2> "$tmp/ours.err"
  s1=$?
  python3 "$here/affimap_ref.py" $args "$file" > "$tmp/ref" 2> "$tmp/ref.err"
  s2=$?
  # Every run listed prints a report: an empty output means a run that
  # failed on both sides (a missing file, say), which proves nothing.
  if [ ! -s "$tmp/ours" ]; then
    echo "NO OUTPUT: $args $file (status $s1)"
    fail=1
  elif [ $s1 != $s2 ] || ! cmp -s "$tmp/ours" "$tmp/ref"; then
    echo "DIFFERS: $args $file (status $s1 vs $s2)"
    diff "$tmp/ref" "$tmp/ours" | head -10
    fail=1
  elif [ "$(grep 'warning: phase' "$tmp/ours.err")" != "$(grep 'warning: phase' "$tmp/ref.err")" ]; then
    echo "WARNINGS DIFFER: $args $file"
    grep -H 'warning: phase' "$tmp/ours.err" "$tmp/ref.err"
    fail=1
  fi
done < "$here/runs.txt"
exit $fail
