#!/bin/bash
# Runs affimap under an address-space limit (ulimit -v), where memory for
# tables or thread stacks runs out, and checks each case of the table below:
#  - more threads asked for than the limit leaves room for: the run goes on
#    with fewer and prints the bytes of a run on one thread, on standard
#    output and on standard error (where its 2-D fit, ended by an early
#    climb, has the warning that says so);
#  - no room for the exponent search's table: a message and status 1.
# Not for the sanitizer builds, whose runtimes reserve more address space
# than any such limit allows.
# Usage: limits_check.sh BINARY
set -u
bin=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Rows of measurements: 300 items (enough for both the exponent search and
# the steps to use threads) and 5000 items (whose two N x N matrices fit in
# 520000 KiB, but not with the search's table besides).
rows() {
  awk -v n="$1" -v m="$2" 'BEGIN { print n, m; s = 5
    for (i = 0; i < n; i++) { line = "x" i
      for (k = 0; k < m; k++) { s = (s * 1103515245 + 12345) % 2147483648
        line = line " " int(s / 2147483648 * 10000) / 1000 + (i % 4) * (k % 3) }
      print line } }'
}
rows 300 12 > "$dir/rows300.txt"
rows 5000 3 > "$dir/rows5000.txt"
(cd "$dir" && AFFIMAP_THREADS=1 "$bin" -m1 -d2 -i5 rows300.txt > one.out 2> one.err)

fail=0
# name | limit in KiB | AFFIMAP_THREADS | arguments | expected status |
# expected stderr (@FILE: that file's bytes) | expected stdout
while IFS='|' read -r name limit threads args status err out; do
  [ -z "$name" ] && continue
  (cd "$dir" && ulimit -v "$limit" && AFFIMAP_THREADS=$threads exec "$bin" $args > got.out 2> got.err)
  got=$?
  case $err in
    @*) want_err=$(cat "$dir/${err#@}") ;;
    *) want_err=$(printf '%b' "$err") ;;
  esac
  if [ "$got" != "$status" ] || [ "$(cat "$dir/got.err")" != "$want_err" ] \
     || { [ -n "$out" ] && ! cmp -s "$dir/got.out" "$dir/$out"; }; then
    echo "FAILED: $name (status $got, expected $status)"
    head -3 "$dir/got.err"
    fail=1
  fi
done <<'EOF'
threads refused|300000|1024|-m1 -d2 -i5 rows300.txt|0|@one.err|one.out
exponent table|520000|1|-m1 -d2 -i1 rows5000.txt|1|affimap: out of memory: cannot allocate the exponent search's table (25000000 values)|
EOF
[ $fail = 0 ] && echo "all limit cases pass"
exit $fail
