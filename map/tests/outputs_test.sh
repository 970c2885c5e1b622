#!/bin/bash
# affimap-map's outputs beyond the route itself: the summary on standard
# error (times masked), the map on standard output, the -b warning, and
# --keep's commands.sh, which run by the shell must give the kept files
# again.  Usage: outputs_test.sh BUILDDIR SRCDIR WORKDIR
set -u
build=$1 src=$2 work=$3
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
map=$build/affimap-map
words=$src/examples/gpl3-words.txt
fail=0
check() {  # check WHAT EXPECTED-FILE ACTUAL-FILE
  cmp -s "$2" "$3" || { echo "$1 differs (expected vs actual):"; diff "$2" "$3"; fail=1; }
}
masktimes() { sed -E 's/[0-9]+\.[0-9] s/T s/g'; }

# The summary, and the map on standard output (a pipe, not a terminal).
"$map" -m2 -g -b5 --flat=force --keep=k --climbs=end -l 3 --labels=none "$words" 2> err.txt | cat > stdout.svg
masktimes < err.txt > summary.txt
cat > want-summary.txt <<'WANT'
affimap-map: warning: -b5: the exponent is fixed at 4 (a negative -b derives it from the affinities)
affimap-map: exponent 4.000000, fixed at 4, as -b asks; affinities and exponent T s
affimap-map: 10-D layout: 3115 steps (settled; phase 2 at a climbing step), T s, correlation -0.910
affimap-map: 2-D map from its principal axes (39% of its variance): 109 steps (at a climbing step; phase 2 at a climbing step), T s, correlation -0.581
affimap-map: neighbours kept 0.653: of each item's 10 most related items, that share is among its 10 nearest on the map
affimap-map: faithfulness 0.647: of each item's 10 nearest items in the 10-D layout, that share is among its 10 nearest on the map
WANT
check "the summary" want-summary.txt summary.txt
grep -q '^<svg ' stdout.svg && grep -q '</svg>' stdout.svg || { echo "no SVG on standard output"; fail=1; }

# commands.sh gives the kept files again, byte for byte.
mv k kept
mkdir k
PATH=$build:$PATH sh kept/commands.sh 2> /dev/null
for f in high.out start.txt map.out; do check "commands.sh's $f" "kept/$f" "k/$f"; done
check "commands.sh's picture" stdout.svg map.svg
grep -qx "affimap-plot --lines=3 --labels=none k/map.out $words > map.svg" kept/commands.sh ||
  { echo "commands.sh does not draw with the options given:"; cat kept/commands.sh; fail=1; }

# Pairs of affinity 0, left out by default: the summary says how many, and
# commands.sh, which passes --zeros=leave-out to affimap, gives the kept
# files again.
zeros=$src/tests/data/square10zeros.txt
"$map" -m2 --flat=force --keep=kz -o zeros.svg "$zeros" 2> err-zeros.txt
masktimes < err-zeros.txt > summary-zeros.txt
cat > want-summary-zeros.txt <<'WANT'
affimap-map: --zeros=leave-out: 7 of the 45 pairs have affinity 0 and are left out of both fits; item 6 "eta" loses the most, 4 of its 9 pairs
affimap-map: exponent 3.535499, derived from the affinities (the default: its maps were as good as with 4 or better on every data set measured; -b4 fixes it); affinities and exponent T s
affimap-map: 9-D layout: 297 passes by lbfgs (settled), T s, correlation -0.970
affimap-map: 2-D map from its principal axes (60% of its variance): 7 steps (at a climbing step), T s, correlation -0.714
affimap-map: neighbours kept 1.000: of each item's 9 most related items, that share is among its 9 nearest on the map
affimap-map: faithfulness 1.000: of each item's 9 nearest items in the 9-D layout, that share is among its 9 nearest on the map
WANT
check "the summary with pairs left out" want-summary-zeros.txt summary-zeros.txt
mv kz kept-zeros
mkdir kz
PATH=$build:$PATH sh kept-zeros/commands.sh 2> /dev/null
for f in high.out start.txt map.out; do check "commands.sh's $f (pairs left out)" "kept-zeros/$f" "kz/$f"; done
grep -qx "affimap -m2 --zeros=leave-out -d2 -c kz/start.txt $zeros > kz/map.out" kept-zeros/commands.sh ||
  { echo "commands.sh does not leave the pairs out:"; cat kept-zeros/commands.sh; fail=1; }

# The default map: the classical scaling, the correlation, then the
# neighbourhoods, with the law the map follows.
"$map" -m2 -o default.svg "$words" 2> err-default.txt
masktimes < err-default.txt > summary-default.txt
cat > want-summary-default.txt <<'WANT'
affimap-map: exponent 3.803913, derived from the affinities (the default: its maps were as good as with 4 or better on every data set measured; -b4 fixes it); affinities and exponent T s
affimap-map: 2-D map: neighbourhoods beside the correlation, from the classical scaling of affinity^(-1/3.80391): 118 + 293 passes, T s, correlation -0.677 (-0.724 after the correlation fit)
affimap-map: the map follows affinity = 0.701505 * distance^-0.814142
affimap-map: neighbours kept 0.720: of each item's 10 most related items, that share is among its 10 nearest on the map
WANT
check "the summary of the default map" want-summary-default.txt summary-default.txt

# Log affinities that hardly differ (one column dwarfs the others in every
# row): a warning says so and what to do.
"$map" -m1 -o wide.svg "$src/map/tests/wide-column.txt" 2> err-wide.txt
head -1 err-wide.txt > warning-wide.txt
cat > want-warning-wide.txt <<'WANT'
affimap-map: warning: the pairs' log affinities spread by only 9.04e-08 (standard deviation): nearly every pair is as related as every other, so the map can show little; in correlation mode this comes of a column whose units dwarf the others', which decides every correlation: standardise the columns, or use measurement mode, -m4, which does
WANT
check "the warning for log affinities that hardly differ" want-warning-wide.txt warning-wide.txt

# An empty AFFIMAP_THREADS is unset, as for affimap.
AFFIMAP_THREADS= "$map" -m2 -o threads-empty.svg "$words" 2> /dev/null || { echo "AFFIMAP_THREADS= was refused"; fail=1; }
cmp -s threads-empty.svg default.svg || { echo "AFFIMAP_THREADS= changed the map"; fail=1; }

# -o - is standard output, not a file named "-".
"$map" -m2 -o - "$words" 2> /dev/null > dash.svg
cmp -s dash.svg default.svg || { echo "-o - differs from -o FILE"; fail=1; }
[ ! -e ./- ] || { echo "-o - made a file named -"; fail=1; }

# Every output or none: a map that cannot be written leaves the CSV and
# --keep's files as they were, and no --keep directory it made.
mkdir part && echo old > part/m.csv
if "$map" -m2 --flat=force --keep=part/k --csv=part/m.csv --layout=part/l.csv -o /dev/full "$words" 2> err-full.txt; then
  echo "writing the map onto /dev/full succeeded"; fail=1
fi
[ "$(cat part/m.csv)" = old ] || { echo "a failed run replaced the CSV"; fail=1; }
[ ! -e part/k ] && [ ! -e part/l.csv ] || { echo "a failed run left outputs: $(ls part)"; fail=1; }
[ -z "$(ls -A part | grep -v '^m.csv$')" ] || { echo "a failed run left temporary files: $(ls -A part)"; fail=1; }

# Never an SVG onto a terminal (script(1) gives the run one).
if command -v script > /dev/null 2>&1; then
  script -qec "$map -m2 $words" /dev/null > tty.txt 2>&1
  status=$?
  tr -d '\r' < tty.txt > tty-clean.txt
  echo "affimap-map: standard output is a terminal, which an SVG picture would flood: give -o FILE or redirect standard output" > want-tty.txt
  check "the terminal refusal" want-tty.txt tty-clean.txt
  [ "$status" = 1 ] || { echo "the terminal refusal exits $status"; fail=1; }
fi

# A failed write leaves no file behind, and no summary.
mkdir ro && chmod 555 ro
if [ "$(id -u)" != 0 ]; then
  "$map" -m2 -o ro/map.svg "$words" 2> err2.txt && { echo "writing into a read-only directory succeeded"; fail=1; }
  [ -z "$(ls ro)" ] || { echo "a failed write left files: $(ls ro)"; fail=1; }
fi
exit $fail
