#!/bin/sh
# Draws the two bundled examples with affimap-map, each in one run:
#   words: square mode, lines between the 30 strongest pairs ->
#          build/demo.svg; and the same words by affimap's force fits
#          (--flat=force: a fit in 10 dimensions, its principal axes, a 2-D
#          fit from there, with the second phase), whose reports, start
#          layout and four commands stay in build/demo/
#   digits: the 500 handwritten digits, coloured by digit -> build/digits.svg
# docs/demo.svg and docs/digits.svg are the two default pictures.
set -e
cd "$(dirname "$0")/.."
words=examples/gpl3-words.txt
digits=examples/digits500.txt
echo "== build/affimap-map -m2 -l 30 -o build/demo.svg $words"
build/affimap-map -m2 -l 30 -o build/demo.svg "$words"
echo
echo "== build/affimap-map -m2 -g -l 30 --flat=force --keep=build/demo -o build/demo-force.svg $words"
build/affimap-map -m2 -g -l 30 --flat=force --keep=build/demo -o build/demo-force.svg "$words"
echo "   build/demo/commands.sh, the same map in four commands:"
sed -n '3,$s/^/     /p' build/demo/commands.sh
echo "   the end of the 2-D fit's report (build/demo/map.out):"
sed -n '/^aaa:/,/^C /s/^/     /p' build/demo/map.out
grep '^C ' build/demo/map.out | sed -n '2,3s/^/     /p'
echo "     ..."
echo
echo "== build/affimap-map -m1 --group-by='^d(\\d)' -o build/digits.svg $digits"
build/affimap-map -m1 --group-by='^d(\d)' -o build/digits.svg "$digits"
echo
echo "Maps: build/demo.svg, build/digits.svg (and build/demo-force.svg)"
