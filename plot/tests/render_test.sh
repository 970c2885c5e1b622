#!/bin/sh
# Draws the sample run with affimap-plot (and the digits with affimap-map),
# renders them with a real SVG renderer and checks the pictures:
# render_test.sh AFFIMAP_PLOT SRCDIR WORKDIR [AFFIMAP_MAP]
# Exits 77 (skipped) when no renderer is installed.
set -u
plot=$1
src=$2
work=$3
map=${4:-}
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
# Every one of the 500 digits' labels on a narrow map, each moved into the
# picture where no place beside its point is free, and the labels that fit
# on a wide one: none may cross the picture's edge.
[ -n "$map" ] || exit 0
for opts in "-w 240 --labels=all" "-w 1200"; do
  # shellcheck disable=SC2086
  "$map" -m1 --group-by='^d(\d)' $opts -o "$work/digits.svg" "$src/examples/digits500.txt" 2>/dev/null || exit 1
  "$src/tools/render-svg.sh" "$work/digits.svg" "$work/digits.png" || exit 1
  python3 "$src/plot/tests/render_check.py" "$work/digits.svg" "$work/digits.png" --groups || exit 1
done
