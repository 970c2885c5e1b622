#!/bin/sh
# Draws the map of one affimap run:
#   tools/plot-demo.sh AFFIMAP AFFIMAP_PLOT DATAFILE OUT.svg [AFFIMAP_OPTION...]
# runs AFFIMAP with the options (default: -m2 -g -d2, those of the bundled
# example) on DATAFILE and writes the SVG map of its output, with as many
# of the strongest pairs drawn as there are items.  With PNG=1 in the
# environment the map is also rendered to OUT.png (tools/render-svg.sh).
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
[ $# -gt 0 ] || set -- -m2 -g -d2
result=$(mktemp)
trap 'rm -f "$result"' EXIT
"$affimap" "$@" "$data" > "$result"
items=$(head -n 1 "$data" | awk '{ print $1 + 0 }')
"$plot" -l "$items" -o "$svg" "$result" "$data"
echo "$svg"
if [ "${PNG:-0}" = 1 ]; then
  "$(dirname "$0")/render-svg.sh" "$svg" "${svg%.svg}.png"
  echo "${svg%.svg}.png"
fi
