#!/bin/sh
# Runs affimap on the bundled example (word co-occurrence in the GPL v3
# text, square mode, with the second phase) and shows the start and the end
# of its output; the whole output goes to build/demo.out and the map to
# build/demo.svg.
set -e
cd "$(dirname "$0")/.."
data=examples/gpl3-words.txt
build/affimap -m2 -g -d2 "$data" > build/demo.out
echo "== affimap -m2 -g -d2 $data   (full output: build/demo.out)"
sed -n '1,12p' build/demo.out
echo "   ..."
grep -E '^(Scaling|log-affinity|Reiterating|Force climbing)' build/demo.out
echo "   ..."
sed -n '/^aaa:/,/^C /p' build/demo.out
grep '^C ' build/demo.out | sed -n '2,5p'
echo "   ..."
if [ -x build/affimap-plot ] && [ -x tools/plot-demo.sh ]; then
  tools/plot-demo.sh build/affimap build/affimap-plot "$data" build/demo.svg >/dev/null
  echo "== map of the layout: build/demo.svg"
fi
