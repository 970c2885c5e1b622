#!/bin/bash
# Measures affimap-map on one data file, for the README's table in
# "Drawing a good map":
#   tools/measure-map.sh AFFIMAP_MAP DATAFILE [--mds] [OPTION...]
# Prints one Markdown table row: the options, the exponent, each fit's steps
# and correlation, the wall-clock time of the whole run, the map's 5-NN
# class agreement (classes from the labels, as tools/map-quality.py reads
# them) and the faithfulness figure.  With --mds, a second row for
# scikit-learn's metric MDS on the same pairs (tools/map-quality.py --mds).
set -eu
if [ $# -lt 2 ]; then
  echo "usage: $0 AFFIMAP_MAP DATAFILE [--mds] [OPTION...]" >&2
  exit 2
fi
map=$1
data=$2
shift 2
mds=
if [ "${1:-}" = --mds ]; then
  mds=--mds
  shift
fi
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
t0=$(date +%s.%N)
"$map" "$@" --keep="$work/k" -o "$work/map.svg" "$data" 2> "$work/summary"
t1=$(date +%s.%N)
steps() { grep -c '^I *[0-9]*:' "$1" || true; }  # progress lines, not "Iterations:"
corr() { sed -n 's/^aaa:.*correlation \(.*\)$/\1/p' "$1" | xargs printf '%.3f'; }
bbb=$(sed -n 's/^affimap-map: exponent \([0-9.]*\),.*/\1/p' "$work/summary")
q=$(/usr/bin/python3 "$here/map-quality.py" $mds --high "$work/k/high.out" "$work/k/map.out" "$data")
get() { echo "$q" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
printf '| `%s` | %.2f | %d | %s | %d | %s | %.1f | %s | %s |\n' "$*" "$bbb" "$(steps "$work/k/high.out")" \
  "$(corr "$work/k/high.out")" "$(steps "$work/k/map.out")" "$(corr "$work/k/map.out")" \
  "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" "$(get knn5)" "$(get faith)"
if [ -n "$mds" ]; then
  printf '| scikit-learn MDS | | | | | %s | %s | %s | %s |\n' "$(get mds_corr)" "$(get mds_time)" "$(get mds_knn5)" \
    "$(get mds_faith)"
fi
