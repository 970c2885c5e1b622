#!/bin/sh
# The committed demo map is what tools/plot-demo.sh makes from the bundled
# example with the current programs: demo_test.sh AFFIMAP AFFIMAP_PLOT SRCDIR WORKDIR
set -u
affimap=$1
plot=$2
src=$3
work=$4
# The bundled example that `make demo` draws (tools/demo.sh).
data=examples/gpl3-words.txt
[ -f "$src/docs/demo.svg" ] && [ -f "$src/$data" ] || { echo "no demo map or example"; exit 77; }
mkdir -p "$work"
cd "$src" || exit 1
tools/plot-demo.sh "$affimap" "$plot" "$data" "$work/demo.svg" >/dev/null || exit 1
if ! cmp -s docs/demo.svg "$work/demo.svg"; then
  echo "docs/demo.svg is out of date; remake it with"
  echo "  tools/plot-demo.sh build/affimap build/affimap-plot $data docs/demo.svg"
  exit 1
fi
