#!/bin/bash
# affimap-map against the four commands it stands for:
#   affimap OPTS -dVIA DATA > k/high.out
#   affimap-plot --format=coords k/high.out DATA > k/start.txt
#   affimap OPTS -d2 -c k/start.txt DATA > k/map.out
#   affimap-plot DRAWING k/map.out DATA > map.svg
# Both fits' reports, the start file, the picture and the CSV exports must
# be the same bytes.  Usage: route_test.sh AFFIMAP AFFIMAP_PLOT AFFIMAP_MAP SRCDIR WORKDIR
set -u
affimap=$1 plot=$2 map=$3 src=$4 work=$5
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
words=$src/examples/gpl3-words.txt
# 60 of the bundled digits: a correlation-mode file that fits in a second.
{ echo "60 64"; sed -n '2,61p' "$src/examples/digits500.txt"; } > digits60.txt
fail=0

# case_ NAME DATA "HIGH OPTS" "MAP OPTS" "AFFIMAP-MAP OPTS" "DRAWING OPTS" VIA ["GROUPS OPTION"]
# (the groups option applies to the picture and the CSV exports)
case_() {
  local name=$1 data=$2 high=$3 low=$4 mapopts=$5 drawing=$6 via=$7 groups=${8:-}
  mkdir -p "$name" && cd "$name" || return 1
  mkdir -p k
  # shellcheck disable=SC2086
  {
    "$affimap" $high -d"$via" "$data" > k/high.out &&
      "$plot" --format=coords k/high.out "$data" > k/start.txt &&
      "$affimap" $low -d2 -c k/start.txt "$data" > k/map.out &&
      "$plot" $drawing $groups k/map.out "$data" > route.svg &&
      "$plot" --format=csv $groups k/map.out "$data" > route.csv &&
      "$plot" --format=csv --all-dims $groups k/high.out "$data" > route-layout.csv
  } 2> route.err || { echo "$name: the four commands failed:"; cat route.err; fail=1; cd ..; return; }
  mv k route
  # shellcheck disable=SC2086
  if ! "$map" --flat=force $mapopts $drawing $groups --keep=k --csv=map.csv --layout=layout.csv -o map.svg "$data" 2> map.err; then
    echo "$name: affimap-map failed:"; cat map.err; fail=1; cd ..; return
  fi
  local f
  for f in high.out start.txt map.out; do
    cmp -s "route/$f" "k/$f" || { echo "$name: $f differs from the four commands'"; diff "route/$f" "k/$f" | head -5; fail=1; }
  done
  cmp -s route.svg map.svg || { echo "$name: the picture differs"; fail=1; }
  # Without --keep the map is drawn from the brief report and the pair
  # listing: the same picture.
  # shellcheck disable=SC2086
  "$map" --flat=force $mapopts $drawing $groups -o brief.svg "$data" 2> /dev/null
  cmp -s route.svg brief.svg || { echo "$name: the picture without --keep differs"; fail=1; }
  cmp -s route.csv map.csv || { echo "$name: --csv differs"; fail=1; }
  cmp -s route-layout.csv layout.csv || { echo "$name: --layout differs"; fail=1; }
  # commands.sh names the same four commands.
  grep -q "^affimap $high -d$via " k/commands.sh || { echo "$name: commands.sh:"; cat k/commands.sh; fail=1; }
  cd ..
}

# The defaults: the first fit goes on through climbs until it settles, the
# 2-D fit ends at its first climb.  Square mode, without and with the
# second phase (whose first fit runs away and goes back), and correlation
# mode.
case_ words-default "$words" "-m2 --fit=lbfgs" "-m2" "-m2" "" 10
case_ words-default-g "$words" "-m2 -g --fit=lbfgs" "-m2 -g" "-m2 -g" "-l 30" 10
case_ digits-default "$PWD/digits60.txt" "-m1 --fit=lbfgs" "-m1" "-m1" "" 10 \
  "--group-by=^d(\d)"
# The first fit by the force steps instead.
case_ digits-steps "$PWD/digits60.txt" "-m1 --settle=0.0001,100 --climbs=continue" "-m1" "-m1 --fit=step" "" 10
# Square mode, without and with the second phase, by the other rule.
case_ words-square "$words" "-m2 --settle=0.0001,100" "-m2" "-m2 --climbs=end" "-l 10" 10
case_ words-square-g "$words" "-m2 -g --settle=0.0001,100" "-m2 -g" "-m2 -g --climbs=end" "--labels=all" 10
# Correlation mode: the fixed exponent, another seed, fewer dimensions,
# settling in both fits, a step limit.
case_ digits-b4 "$PWD/digits60.txt" "-m1 -b4 -r3 --settle=0.0001,100" "-m1 -b4 -r3" "-m1 -b4 -r3 --climbs=end --via=5" \
  "-l 5" 5 "--group-by=^d(\d)"
case_ digits-settle "$PWD/digits60.txt" "-m1 -i500 --settle=0.001,20" "-m1 -i500 --settle=0.001,20" \
  "-m1 -i500 --settle=0.001,20 --climbs=end" "-w 400" 10
# Square mode with pairs of affinity 0, which affimap-map leaves out of
# both fits by default and affimap only when told: at the default --via,
# which 10 items cap at 9, and with the second phase.
zeros=$src/tests/data/square10zeros.txt
case_ zeros-left-out "$zeros" "-m2 --zeros=leave-out --fit=lbfgs" "-m2 --zeros=leave-out" \
  "-m2" "-l 5" 9
case_ zeros-left-out-g "$zeros" "-m2 -g --zeros=leave-out --settle=0.0001,100" "-m2 -g --zeros=leave-out" \
  "-m2 -g --zeros=leave-out --climbs=end --via=5" "--labels=all" 5
exit $fail
