#!/bin/sh
# Runs the performance benchmarks and writes docs/performance.md.
#
#   tools/perf-report.sh [BUILD_DIR [BASE_COMMIT]]
#   tools/perf-report.sh --render     (the last session's results again)
#
# BUILD_DIR defaults to build-bench.  BASE_COMMIT (default 6e06a6c, the
# build before the four-lane step kernels and the bounds of the exponent
# search) is built in $TMPDIR with this tree's benchmark files, and its
# step, fit and exponent-search benchmarks run in the same session as ours,
# alternating with them, so that both see the same machine.
#
# Each figure is the fastest of its repetitions: three for the steps of
# up to a second, two for the 1000-step fits, one for the longer steps (at
# dim N - 1 with N = 2000 and 5000) and the exponent search, five for
# reading and writing.  Takes about half an hour and 2 GB of memory; the
# 60 MB data files go to $TMPDIR (default /tmp).  AFFIMAP_THREADS and
# AFFIMAP_KERNELS, if set, apply to both builds.  The load average of the
# machine is recorded before and after each round, for the report.
set -e
# The Python halves: the peak memory of one run, and the report itself.
tools=$(cd "$(dirname "$0")" && pwd)
cd "$(dirname "$0")/.."
render_only=false
if [ "${1:-}" = "--render" ]; then
  render_only=true
  shift
fi
build=${1:-build-bench}
base=${2:-6e06a6c}
tmp=${TMPDIR:-/tmp}
out="$tmp/affimap-perf"
basename=$(git log -1 --format='%h %s' "$base")

if ! $render_only; then
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target affimap affimap_bench >/dev/null
ours="$build/bench/affimap_bench"

basedir="$tmp/affimap-perf-base-$base"
rm -rf "$basedir"
mkdir -p "$basedir"
git archive "$base" | tar -x -C "$basedir"
cp bench/step_bench.cpp bench/exponent_bench.cpp "$basedir/bench/"
cmake -S "$basedir" -B "$basedir/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$basedir/build" -j2 --target affimap_bench >/dev/null
theirs="$basedir/build/bench/affimap_bench"

rm -rf "$out"
mkdir -p "$out"
loads="$out/loads.txt"
: > "$loads"

# run NAME BINARY FILTER REPETITIONS: one session of one binary, its load
# averages before and after.
run() {
  echo "$1 before $(cut -d' ' -f1-3 /proc/loadavg)" >> "$loads"
  "$2" --benchmark_filter="$3" --benchmark_repetitions="$4" --benchmark_min_time=0.2 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_format=json --benchmark_out="$out/$1.json" --benchmark_out_format=json >/dev/null
  echo "$1 after $(cut -d' ' -f1-3 /proc/loadavg)" >> "$loads"
}

steps='^(Step/[0-9]+/(2|5|10|20)/|Step/(500|1000)/0/|StepOneThread/)'
basesteps='^(Step/[0-9]+/(2|5|10|20)/|Step/1000/0/)'
for round in 1 2 3; do
  run "ours-steps-$round" "$ours" "$steps" 1
  run "base-steps-$round" "$theirs" "$basesteps" 1
done
run ours-wide "$ours" '^Step/(2000|5000)/0/' 1
run base-wide "$theirs" '^Step/(2000|5000)/0/' 1
for round in 1 2; do
  run "ours-fits-$round" "$ours" '^FitSteps/' 1
  run "base-fits-$round" "$theirs" '^FitSteps/' 1
done
run ours-exponent "$ours" '^BM_SetExponentFast/(2000|5000)/' 1
run base-exponent "$theirs" '^BM_SetExponentFast/(2000|5000)/' 1
run ours-other "$ours" '^(StepPlain|Fit|Affinities|Read|Write)' 5

# Peak memory (maximum resident set) of whole runs, next to their wall time.
mem="$out/memory.txt"
: > "$mem"
for n in 2000 5000; do
  data="$tmp/affimap-bench-$n.txt"
  for opts in "-m2 -b4 -d2 -i2" "-m2 -b4 -d2 -i2 -g" "-m2 -d2 -i2"; do
    python3 "$tools/perf-memory.py" "$build/affimap" "$data" $opts >> "$mem"
  done
done
fi

python3 "$tools/perf-report.py" "$out" "$build" "$base" "$basename" > docs/performance.md
echo "docs/performance.md written"
