#!/bin/bash
# Measures the two rules for a climbing total force (--climbs=end and
# --climbs=continue), for the README's tables in "Long fits and when to stop
# them":
#   tools/measure-climbs.sh AFFIMAP AFFIMAP_PLOT
# Data: the bundled words (-m2 -g) and digits (-m1), and the wines, breast
# cancer samples and iris flowers that tools/make-sklearn-data.py builds from
# python3-sklearn (-m1).  Every fit takes --settle=1e-4 (the default of
# continue, given to end as well), so the rules differ only in what a
# climbing step does, and even the slow fits end in a few minutes.
#
# Table 1, one row per data set, -d (2, 5, 10) and exponent (-b4, derived):
# for each rule the steps (progress lines of all phases), the wall-clock
# seconds and the model line's correlation; how the continue fit ended; the
# largest ratio of a continue step's total force to the lowest before it
# (the runaway guard's measure); and whether end's early-end warning fired.
# Table 2, the map route with -b4: the -d10 fit under each rule, drawn on
# its principal axes (the drawing's correlation is that of a run of no
# steps started from it, -i0), and the 2-D fit started from that drawing
# under each rule.
# DATASETS (default "words digits wines breast-cancer iris") and DIMS
# (default "2 5 10") choose the rows.
set -eu
if [ $# -lt 2 ]; then
  echo "usage: $0 AFFIMAP AFFIMAP_PLOT" >&2
  exit 2
fi
affimap=$(realpath "$1")
plot=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for name in wines breast-cancer iris; do
  python3 "$here/make-sklearn-data.py" "$name" > "$work/$name.txt"
done
cp "$here/../examples/gpl3-words.txt" "$work/words.txt"
cp "$here/../examples/digits500.txt" "$work/digits.txt"
mode_of() { case $1 in words) echo "-m2 -g" ;; *) echo "-m1" ;; esac; }

# fit NAME ARGS...: runs affimap --brief into NAME.out (stderr NAME.err);
# sets steps, secs and corr (the message of a run that fails).
fit() {
  local name=$1
  shift
  local t0 t1
  t0=$(date +%s.%N)
  local status=0
  "$affimap" --brief "$@" > "$work/$name.out" 2> "$work/$name.err" || status=$?
  t1=$(date +%s.%N)
  steps=$(grep -c '^I[ 0-9]*[0-9]: ' "$work/$name.out" || true)
  secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
  if [ $status != 0 ]; then
    corr="fails: $(grep -v warning "$work/$name.err" | head -1)"
    return
  fi
  corr=$(sed -n 's/^aaa:.*correlation \(.*\)$/\1/p' "$work/$name.out" | xargs printf '%.3f')
}

# How the continue fit NAME ended (its last phase).
ending() {
  local last
  last=$(grep -E '^(Force settled|Force ran away|Step [0-9]* not finite|Force climbing|Total force is zero)' \
    "$work/$1.out" | tail -1 | cut -c1-14)
  case $last in
    "Force settled "*) echo settled ;;
    "Force ran away") echo "ran away" ;;
    "Step "*) echo "not finite" ;;
    "") echo "step limit" ;;
    *) echo "$last" ;;
  esac
}

# The largest total force of a moving step over the lowest of its phase
# before it, in NAME.out.
ratio() {
  awk '/^Reiterating/ { low = 0 }
       /^I[ 0-9]*[0-9]: / { split($0, a, ": "); split(a[2], v, " "); f = v[3] + 0
                            if (low == 0 || f < low) low = f
                            if (f / low > top) top = f / low }
       END { printf "%.3f", top }' "$work/$1.out"
}

echo "| data | -d | exponent | end: steps | time (s) | correlation | continue: steps | time (s) | correlation | continue ended | largest force / lowest | end warns |"
echo "|---|---:|---|---:|---:|---:|---:|---:|---:|---|---:|---|"
for data in ${DATASETS:-words digits wines breast-cancer iris}; do
  for d in ${DIMS:-2 5 10}; do
    for b in -b4 -b-1; do
      mode=$(mode_of "$data")
      # shellcheck disable=SC2086
      fit "$data-d$d$b-end" $mode -d"$d" "$b" --settle=1e-4 "$work/$data.txt"
      local_end="$steps | $secs | $corr"
      warns=no
      grep -q 'warning: phase' "$work/$data-d$d$b-end.err" && warns=yes
      # shellcheck disable=SC2086
      fit "$data-d$d$b-cont" $mode -d"$d" "$b" --climbs=continue "$work/$data.txt"
      echo "| $data | $d | $([ "$b" = -b4 ] && echo 4 || echo derived) | $local_end | $steps | $secs | $corr |" \
        "$(ending "$data-d$d$b-cont") | $(ratio "$data-d$d$b-cont") | $warns |"
    done
  done
done

echo
echo "| data | -d10 fit | its drawing | -d2 -c, end: steps | correlation | -d2 -c, continue: steps | correlation |"
echo "|---|---|---:|---:|---:|---:|---:|"
for data in ${DATASETS:-words digits wines breast-cancer iris}; do
  mode=$(mode_of "$data")
  for rule in end cont; do
    first="$data-d10-b4-$rule"
    [ -f "$work/$first.out" ] || continue
    "$plot" --format=coords "$work/$first.out" "$work/$data.txt" > "$work/$first.start"
    # The drawing's own correlation: a run of no steps reports its start layout.
    # shellcheck disable=SC2086
    fit "$first-drawn" $mode -d2 -b4 -i0 -c "$work/$first.start" "$work/$data.txt"
    drawing=$corr
    # shellcheck disable=SC2086
    fit "$first-2end" $mode -d2 -b4 --settle=1e-4 -c "$work/$first.start" "$work/$data.txt"
    row_end="$steps | $corr"
    # shellcheck disable=SC2086
    fit "$first-2cont" $mode -d2 -b4 --climbs=continue -c "$work/$first.start" "$work/$data.txt"
    echo "| $data | $([ $rule = end ] && echo end || echo continue), $(sed -n 's/^aaa:.*correlation \(.*\)$/\1/p' \
      "$work/$first.out" | xargs printf '%.3f') | $drawing | $row_end | $steps | $corr |"
  done
done
