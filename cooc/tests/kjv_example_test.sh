#!/bin/sh
# The bundled Bible example and its map are what the tools make now:
# examples/kjv-words.txt from tools/make-kjv-data.sh (when the bible command
# of Debian's bible-kjv is there), and docs/kjv-words.svg from
# tools/plot-demo.sh.  Usage: kjv_example_test.sh AFFIMAP_COOC AFFIMAP AFFIMAP_PLOT SRCDIR WORKDIR
set -u
cooc=$1
affimap=$2
plot=$3
src=$4
work=$5
mkdir -p "$work"
cd "$src" || exit 1
fail=0
if command -v bible >/dev/null 2>&1; then
  tools/make-kjv-data.sh "$cooc" > "$work/kjv-words.txt" || exit 1
  cmp -s examples/kjv-words.txt "$work/kjv-words.txt" || {
    echo "examples/kjv-words.txt is out of date; remake it with"
    echo "  tools/make-kjv-data.sh build/affimap-cooc > examples/kjv-words.txt"
    fail=1
  }
else
  echo "bible-kjv not installed: the matrix is not rebuilt"
fi
LINES=40 tools/plot-demo.sh "$affimap" "$plot" examples/kjv-words.txt "$work/kjv-words.svg" -m2 -g --settle=1e-4 \
  > /dev/null || exit 1
cmp -s docs/kjv-words.svg "$work/kjv-words.svg" || {
  echo "docs/kjv-words.svg is out of date; remake it with"
  echo "  LINES=40 tools/plot-demo.sh build/affimap build/affimap-plot examples/kjv-words.txt docs/kjv-words.svg -m2 -g --settle=1e-4"
  fail=1
}
exit $fail
