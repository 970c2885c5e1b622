#!/bin/bash
# Runs affimap and the straightforward reference (affimap_ref.py) on the same
# small inputs and settings and requires byte-identical standard output and
# the same exit status.  Usage: crosscheck.sh BINARY
set -u
bin=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/data"
fail=0
while read -r file args; do
  [ -z "$file" ] || [ "${file:0:1}" = "#" ] && continue
  "$bin" $args "$file" > /tmp/crosscheck.$$.ours 2>/dev/null
  s1=$?
  python3 "$here/affimap_ref.py" $args "$file" > /tmp/crosscheck.$$.ref
  s2=$?
  if [ $s1 != $s2 ] || ! cmp -s /tmp/crosscheck.$$.ours /tmp/crosscheck.$$.ref; then
    echo "DIFFERS: $args $file (status $s1 vs $s2)"
    diff /tmp/crosscheck.$$.ref /tmp/crosscheck.$$.ours | head -10
    fail=1
  fi
done < "$here/runs.txt"
rm -f /tmp/crosscheck.$$.*
exit $fail
