#!/bin/sh
# Draws a good 2-D map of a data file the way the README's "Drawing a good
# map" recommends:
#   tools/plot-demo.sh AFFIMAP AFFIMAP_PLOT DATAFILE OUT.svg [AFFIMAP_OPTION...]
# 1. fits the layout in DIM dimensions (environment, default 10) with the
#    options (default: -m2 -g, those of the bundled example) and those of
#    FIRST (environment, default none; FIRST=--climbs=continue lets that
#    fit go on through climbs, as the README recommends on real data);
# 2. takes that layout on its two principal axes as a co-ordinates file;
# 3. fits again in 2 dimensions, starting from there;
# 4. draws the SVG map of that fit, with as many of the strongest pairs
#    drawn as there are items (LINES, environment, overrides).
# The three intermediate files are kept next to OUT.svg when KEEP=1: OUT-dDIM.out,
# OUT-start.txt and OUT.out.  With PNG=1 the map is also rendered to OUT.png.
set -eu
if [ $# -lt 4 ]; then
  echo "usage: $0 AFFIMAP AFFIMAP_PLOT DATAFILE OUT.svg [AFFIMAP_OPTION...]" >&2
  exit 2
fi
affimap=$1
plot=$2
data=$3
svg=$4
shift 4
[ $# -gt 0 ] || set -- -m2 -g
dim=${DIM:-10}
if [ "${KEEP:-0}" = 1 ]; then
  high=${svg%.svg}-d$dim.out start=${svg%.svg}-start.txt run=${svg%.svg}.out
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  high=$work/high.out start=$work/start.txt run=$work/run.out
fi
# shellcheck disable=SC2086
"$affimap" "$@" ${FIRST:-} -d"$dim" "$data" > "$high"
"$plot" --format=coords "$high" "$data" > "$start"
"$affimap" "$@" -d2 -c "$start" "$data" > "$run"
lines=${LINES:-$(head -n 1 "$data" | awk '{ print $1 + 0 }')}
"$plot" -l "$lines" -o "$svg" "$run" "$data"
echo "$svg"
if [ "${PNG:-0}" = 1 ]; then
  "$(dirname "$0")/render-svg.sh" "$svg" "${svg%.svg}.png"
  echo "${svg%.svg}.png"
fi
