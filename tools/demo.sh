#!/bin/sh
# Runs the bundled example (word co-occurrence in the GPL v3 text, square
# mode, with the second phase) along the path to a good 2-D map: a fit in
# 10 dimensions, its picture on the two principal axes, and a 2-D fit
# started from that picture.  Shows excerpts of each output; the files stay
# in build/ (demo-d10.out, demo-start.txt, demo.out) and the map is
# build/demo.svg.
set -e
cd "$(dirname "$0")/.."
data=examples/gpl3-words.txt
KEEP=1 tools/plot-demo.sh build/affimap build/affimap-plot "$data" build/demo.svg -m2 -g >/dev/null
echo "== 1. build/affimap -m2 -g -d10 $data > build/demo-d10.out"
sed -n '1,9p' build/demo-d10.out
echo "   ..."
echo "   $(grep -c '^I' build/demo-d10.out) steps"
grep '^aaa:' build/demo-d10.out
echo
echo "== 2. build/affimap-plot --format=coords build/demo-d10.out $data > build/demo-start.txt"
echo "   (the 10-D layout on its two principal axes)"
sed -n '1,3p' build/demo-start.txt
echo "   ..."
echo
echo "== 3. build/affimap -m2 -g -d2 -c build/demo-start.txt $data > build/demo.out"
echo "   $(grep -c '^I' build/demo.out) steps"
sed -n '/^aaa:/,/^C /p' build/demo.out
grep '^C ' build/demo.out | sed -n '2,4p'
echo "   ..."
echo
echo "== 4. build/affimap-plot -l 30 -o build/demo.svg build/demo.out $data"
echo "   map: build/demo.svg"
