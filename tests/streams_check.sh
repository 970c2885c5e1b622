#!/bin/bash
# Usage: streams_check.sh BINARY
# The data file is read in one pass, so standard input ("-"), /dev/stdin, a
# pipe, process substitution and a FIFO give the same run as the file
# itself (but for the "File" and "Co-ordinates:" lines, which name what was
# given); so does a co-ordinates file from standard input ("-c -").
set -u
bin=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '4 3\na 1 2 3\nb 2 4 7\nc 3 1 2\nd 5 5 1\n' > "$dir/d.txt"
printf '0 0\n1 0\n0 1\n1 1\n' > "$dir/co.txt"
fail=0
body() { grep -v -e '^File ' -e '^Co-ordinates: '; }
"$bin" -m1 -i5 "$dir/d.txt" | body > "$dir/want"
"$bin" -m1 -i5 -d2 -c "$dir/co.txt" "$dir/d.txt" | body > "$dir/want_c"
check() {  # name, expected, then the command's output on stdin
  if ! cmp -s "$2" -; then
    echo "$1: output differs from the run on the file"
    fail=1
  fi
}
"$bin" -m1 -i5 - < "$dir/d.txt" | body | check "- from a file" "$dir/want"
cat "$dir/d.txt" | "$bin" -m1 -i5 - | body | check "- from a pipe" "$dir/want"
cat "$dir/d.txt" | "$bin" -m1 -i5 /dev/stdin | body | check "/dev/stdin from a pipe" "$dir/want"
"$bin" -m1 -i5 <(cat "$dir/d.txt") | body | check "process substitution" "$dir/want"
mkfifo "$dir/fifo"
(cat "$dir/d.txt" > "$dir/fifo" &)
timeout 20 "$bin" -m1 -i5 "$dir/fifo" | body | check "FIFO" "$dir/want"
cat "$dir/co.txt" | "$bin" -m1 -i5 -d2 -c - "$dir/d.txt" | body | check "-c -" "$dir/want_c"
# A header that promises 2^30 values per row over a 24-byte file fails at
# once, without taking memory for the rows it promises.  (The address
# sanitizer reserves more address space than the limit allows.)
printf '2 1073741823\na 1 2\n' > "$dir/lying.txt"
limit=400000
grep -q __asan_init "$bin" && limit=unlimited
(ulimit -v $limit; cat "$dir/lying.txt" | timeout 10 "$bin" -m1 - > /dev/null 2> "$dir/err")
status=$?
want='affimap: -:2: item 0 "a" has 2 values (expected a label and 1073741823 values)'
if [ "$status" != 1 ] || [ "$(cat "$dir/err")" != "$want" ]; then
  echo "lying header through a pipe under a 400 MB limit: status $status, stderr: $(cat "$dir/err")"
  fail=1
fi
exit $fail
