#!/bin/sh
# -o map.png: the PNG that affimap-plot and affimap-map render in the
# process is the picture of their SVG map.
# png_test.sh AFFIMAP_PLOT AFFIMAP_MAP SRCDIR WORKDIR
set -u
plot=$1
map=$2
src=$3
work=$4
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
data=$src/plot/tests/data
tests=$src/plot/tests
fail=0
check() { python3 "$tests/png_check.py" "$@" || fail=1; }

# affimap-plot: the same run as SVG and as PNG, at 96 and 192 dpi.
"$plot" -l 2 -o sample.svg "$data/sample.out" "$data/tiny.dat" || exit 1
"$plot" -l 2 -o sample.png "$data/sample.out" "$data/tiny.dat" || exit 1
"$plot" -l 2 --dpi=192 -o sample-192.png "$data/sample.out" "$data/tiny.dat" || exit 1
"$plot" -l 2 -f png "$data/sample.out" "$data/tiny.dat" > stdout.png || exit 1
cmp -s sample.png stdout.png || { echo "FAIL: -f png on standard output differs from -o sample.png"; fail=1; }
reference=""
if command -v rsvg-convert >/dev/null 2>&1; then
  rsvg-convert --background-color=white -o reference.png sample.svg && reference=reference.png
fi
check sample.svg sample.png 96 $reference
check sample.svg sample-192.png 192
python3 "$tests/render_check.py" sample.svg sample.png || fail=1

# affimap-map: the digits as PNG with their CSV, written together; the
# picture is the SVG map's.
"$map" -m1 --group-by='^d(\d)' -o digits.svg "$src/examples/digits500.txt" 2>/dev/null || exit 1
"$map" -m1 --group-by='^d(\d)' --csv=digits.csv -o digits.png "$src/examples/digits500.txt" 2>/dev/null || exit 1
[ -s digits.csv ] || { echo "FAIL: no digits.csv beside digits.png"; fail=1; }
reference=""
if command -v rsvg-convert >/dev/null 2>&1; then
  rsvg-convert --background-color=white -o digits-ref.png digits.svg && reference=digits-ref.png
fi
check digits.svg digits.png 96 $reference
python3 "$tests/render_check.py" digits.svg digits.png --groups || fail=1

# All or nothing: a --csv that cannot be written leaves no PNG behind.
if "$map" -m1 --csv=no/such/dir/x.csv -o none.png "$src/examples/digits500.txt" 2>/dev/null; then
  echo "FAIL: affimap-map succeeded writing into a missing directory"
  fail=1
fi
[ -e none.png ] && { echo "FAIL: none.png written although --csv failed"; fail=1; }
# An existing picture may not be replaced by itself as input, nor a PNG by
# a failed run.
printf 'old' > kept.png
"$map" -m1 -o kept.png --groups=kept.png "$src/examples/digits500.txt" 2>/dev/null && fail=1
[ "$(cat kept.png)" = old ] || { echo "FAIL: kept.png replaced"; fail=1; }
exit $fail
