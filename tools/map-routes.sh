#!/bin/bash
# Measures the routes to a 2-D map of one data file, for the README's table
# in "Drawing a good map":
#   tools/map-routes.sh AFFIMAP AFFIMAP_PLOT DATAFILE [AFFIMAP_OPTION...]
# Routes: -d2 directly; -dD for D in $DIMS (default "5 10 20") drawn on its
# principal axes; and -d2 started (-c) from each of those drawings.  Prints
# one Markdown table row per route: steps (progress lines of all phases),
# wall-clock seconds, and the correlation of log affinity with log
# distance: the model line's for a fit, the map's (affimap-plot's caption)
# for a drawing, whose time is that of affimap-plot --format=coords.  Extra affimap options (such as -i2000 to bound a run)
# apply to every fit.
set -eu
if [ $# -lt 3 ]; then
  echo "usage: $0 AFFIMAP AFFIMAP_PLOT DATAFILE [AFFIMAP_OPTION...]" >&2
  exit 2
fi
affimap=$1
plot=$2
data=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# fit NAME ARGS...: runs affimap, prints "steps|seconds|correlation".
fit() {
  local out=$work/$1.out
  shift
  local t0 t1
  t0=$(date +%s.%N)
  "$affimap" "$@" > "$out"
  t1=$(date +%s.%N)
  printf '%d | %.2f | %s' "$(grep -c '^I *[0-9]*:' "$out" || true)" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" \
    "$(sed -n 's/^aaa:.*correlation \(.*\)$/\1/p' "$out" | xargs printf '%.3f')"
}

# drawn NAME: the layout of NAME.out on its principal axes as a start
# layout NAME.start, and "|seconds|correlation on the map".
drawn() {
  local t0 t1
  t0=$(date +%s.%N)
  "$plot" --format=coords "$work/$1.out" "$data" > "$work/$1.start"
  t1=$(date +%s.%N)
  printf ' | %.2f | %s' "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" \
    "$("$plot" --axes=principal "$work/$1.out" "$data" | sed -n 's/.*log map distance: r = \([-0-9.]*\).*/\1/p')"
}

echo "| route | steps | time (s) | correlation |"
echo "|---|---:|---:|---:|"
echo "| \`-d2\` directly | $(fit d2 "$@" -d2 "$data") |"
for d in ${DIMS:-5 10 20}; do
  echo "| \`-d$d\` fit | $(fit "d$d" "$@" -d"$d" "$data") |"
  echo "| its drawing on principal axes 1, 2 | $(drawn "d$d") |"
  echo "| \`-d2 -c\` from that drawing | $(fit "c$d" "$@" -d2 -c "$work/d$d.start" "$data") |"
done
