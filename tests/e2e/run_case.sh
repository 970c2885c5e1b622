#!/bin/bash
# Runs one end-to-end case: BINARY CASEDIR.
# CASEDIR/args holds the arguments, one per line (so a path with spaces or an
# empty argument stays one argument), and CASEDIR/env, if there, the
# environment variables to set, one NAME=VALUE a line; the case runs with
# CASEDIR as working directory.  stdout, stderr and the exit status must equal CASEDIR/stdout,
# CASEDIR/stderr (missing: empty) and CASEDIR/status (missing: 0).
set -u
bin=$1
dir=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
args=()
if [ -f "$dir/args" ]; then
  mapfile -t args < "$dir/args"
fi
vars=()
if [ -f "$dir/env" ]; then
  mapfile -t vars < "$dir/env"
fi
(cd "$dir" && exec env "${vars[@]}" "$bin" "${args[@]}") >"$out/stdout" 2>"$out/stderr"
status=$?
fail=0
want_status=0
[ -f "$dir/status" ] && want_status=$(cat "$dir/status")
if [ "$status" != "$want_status" ]; then
  echo "exit status $status, expected $want_status"
  fail=1
fi
for s in stdout stderr; do
  want="$dir/$s"
  [ -f "$want" ] || want=/dev/null
  if ! cmp -s "$want" "$out/$s"; then
    echo "--- $s differs (expected vs actual):"
    diff "$want" "$out/$s" | head -40
    fail=1
  fi
done
exit $fail
