#!/bin/sh
# -o map.html: one self-contained interactive page, driven in Debian's
# Chromium (headless) through playwright-core (plot/tests/browser, which
# tools/deps.sh installs from the npm registry; it uses the installed
# browser and downloads none): html_test.sh AFFIMAP_MAP AFFIMAP_PLOT SRCDIR WORKDIR
# Exits 77 (skipped) only when Chromium is not installed.
set -u
map=$1
plot=$2
src=$3
work=$4
tests=$src/plot/tests
chromium=${CHROMIUM:-/usr/bin/chromium}
[ -x "$chromium" ] || { echo "Chromium not installed ($chromium)"; exit 77; }
command -v node >/dev/null 2>&1 || { echo "node not installed: run make deps"; exit 1; }
[ -d "$tests/browser/node_modules/playwright-core" ] || { echo "playwright-core not installed: run make deps"; exit 1; }
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
fail=0

# The pages of both programs hold everything they show: no address to fetch.
"$map" -m1 --group-by='^d(\d)' -o digits.html "$src/examples/digits500.txt" 2>/dev/null || exit 1
"$plot" -l 2 -o sample.html "$tests/data/sample.out" "$tests/data/tiny.dat" || exit 1
for page in digits.html sample.html; do
  if grep -Eq '(src|href)=|url\(|@import' "$page"; then
    echo "FAIL: $page refers to something outside itself"
    fail=1
  fi
  grep -q '<svg xmlns' "$page" || { echo "FAIL: $page holds no map"; fail=1; }
done

# In the browser: no console error, the search finds d5_33, hover, a click
# for its partners, the legend's first entry (the 51 zeros) toggled, zoom;
# then the screenshot against what it must show.
CHROMIUM=$chromium node "$tests/browser/page_test.js" digits.html shot.png d5_33 51 > expect.json || fail=1
[ -s expect.json ] && { python3 "$tests/html_check.py" shot.png expect.json || fail=1; }
exit $fail
