#!/bin/sh
# Draws the sample run with affimap-plot, renders it with a real SVG
# renderer and checks the picture: render_test.sh AFFIMAP_PLOT SRCDIR WORKDIR
# Exits 77 (skipped) when no renderer is installed.
set -u
plot=$1
src=$2
work=$3
mkdir -p "$work"
data=$src/plot/tests/data
"$plot" -l 2 -o "$work/sample.svg" "$data/sample.out" "$data/tiny.dat" || exit 1
"$src/tools/render-svg.sh" "$work/sample.svg" "$work/sample.png"
status=$?
[ $status -eq 77 ] && exit 77
[ $status -eq 0 ] || { echo "rendering failed"; exit 1; }
python3 "$src/plot/tests/render_check.py" "$work/sample.svg" "$work/sample.png" || exit 1
# The committed demo picture must render as well.
if [ -f "$src/docs/demo.svg" ]; then
  "$src/tools/render-svg.sh" "$src/docs/demo.svg" "$work/demo.png" || exit 1
  python3 "$src/plot/tests/render_check.py" "$src/docs/demo.svg" "$work/demo.png" || exit 1
fi
