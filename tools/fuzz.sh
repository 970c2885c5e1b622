#!/bin/sh
# Builds the libFuzzer harnesses of fuzz/ with clang++ (address and
# undefined-behaviour sanitizers) into build-fuzz/: the readers of the data
# and co-ordinates files, the options, the count checks, correlation mode's
# precision checks (correlrows), the exponent search against its
# straightforward form (exponent), affimap-plot's reader and writers
# (plot), its groups from --group-by patterns and groups files (groups),
# affimap-cooc's counting read back by affimap's data-file
# reader (cooc) and its streaming reader against a line-by-line reading
# (cooc_stream).  It runs each one for a
# bounded time, FUZZ_SECONDS (default 60) per harness, on a scratch copy of
# its seed corpus fuzz/corpus/<name>/.  Exits 1 at the first harness that
# finds a crash, a leak, a sanitizer report, a time-out or an allocation
# beyond 256 MB; the input that did it is kept in build-fuzz/artifacts/.
set -e
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
build=build-fuzz
tools/deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DAFFIMAP_FUZZ=ON >/dev/null
cmake --build "$build" --target affimap_fuzzers -j 2
mkdir -p "$build/artifacts"
status=0
for harness in "$build"/fuzz/*_fuzz; do
  name=$(basename "$harness" _fuzz)
  work=$(mktemp -d)
  seeds=""
  [ -d "fuzz/corpus/$name" ] && seeds="fuzz/corpus/$name"
  log="$build/artifacts/$name.log"
  if "$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
       -artifact_prefix="$build/artifacts/$name-" "$work" $seeds >"$log" 2>&1; then
    echo "fuzz $name: $(grep -o 'Done [0-9]* runs' "$log" | tail -1) in ${seconds} s, no failure"
  else
    echo "fuzz $name: FAILED (log: $log)"
    tail -40 "$log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
