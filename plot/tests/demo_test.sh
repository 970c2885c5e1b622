#!/bin/sh
# The committed demo maps are what `make demo` (tools/demo.sh) draws with
# the current programs: demo_test.sh AFFIMAP_MAP SRCDIR WORKDIR
set -u
map=$1
src=$2
work=$3
words=examples/gpl3-words.txt
digits=examples/digits500.txt
[ -f "$src/docs/demo.svg" ] && [ -f "$src/docs/digits.svg" ] || { echo "no demo maps"; exit 77; }
mkdir -p "$work"
cd "$src" || exit 1
fail=0
"$map" -m2 -l 30 -o "$work/demo.svg" "$words" 2>/dev/null || exit 1
"$map" -m1 --group-by='^d(\d)' -o "$work/digits.svg" "$digits" 2>/dev/null || exit 1
for f in demo digits; do
  if ! cmp -s "docs/$f.svg" "$work/$f.svg"; then
    echo "docs/$f.svg is out of date; remake both with"
    echo "  make demo && cp build/demo.svg build/digits.svg docs/"
    fail=1
  fi
done
exit $fail
