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
# One stream for both files is refused before anything is read, however it
# is named (the data reader would swallow the co-ordinates, or a FIFO opened
# twice would wait forever); the same regular file twice is no such stream.
one_stream() {  # name, data as given, -c as given, expected data and -c names, then the command
  local name=$1 dname=$2 cname=$3
  shift 3
  local want="affimap: the data file $dname and the co-ordinates file (-c) $cname are one stream, which can be read only once: give one of them as a regular file"
  "$@" > "$dir/out" 2> "$dir/err"
  local status=$?
  if [ "$status" != 1 ] || [ -s "$dir/out" ] || [ "$(cat "$dir/err")" != "$want" ]; then
    echo "$name: status $status, stdout $(wc -c < "$dir/out") bytes, stderr: $(cat "$dir/err")"
    fail=1
  fi
}
cat "$dir/d.txt" "$dir/co.txt" | one_stream "-c - -" - - "$bin" -m1 -i5 -c - -
cat "$dir/d.txt" "$dir/co.txt" | one_stream "-c /dev/stdin -" - /dev/stdin "$bin" -m1 -i5 -c /dev/stdin -
one_stream "one FIFO" "$dir/fifo" "$dir/fifo" timeout 10 "$bin" -m1 -i5 -c "$dir/fifo" "$dir/fifo"
if ! "$bin" -m1 -i1 -c "$dir/d.txt" "$dir/d.txt" > /dev/null 2> "$dir/err" && grep -q 'one stream' "$dir/err"; then
  echo "one regular file twice: refused as one stream"
  fail=1
fi
# An endless stream of rows after the last one needed ends the counting of
# surplus rows, with a warning saying so, and the run goes on.
(printf '4 3\na 1 2 3\nb 2 4 7\nc 3 1 2\nd 5 5 1\n'; yes 'e 1 2 3') | timeout 60 "$bin" -m1 -i5 - 2> "$dir/err" | body \
  | check "an endless stream of surplus rows" "$dir/want"
want='affimap: -:6: warning: the header declares 4 rows; more follow (reading stopped 1000000 lines after them), rows after line 5 are not used'
if [ "$(cat "$dir/err")" != "$want" ]; then
  echo "an endless stream of surplus rows: stderr: $(cat "$dir/err")"
  fail=1
fi
# An endless line is refused at the line limit, quickly; when memory runs
# out before it, the message says so rather than calling the file empty.
timeout 20 "$bin" -m1 /dev/zero > /dev/null 2> "$dir/err"
status=$?
want='affimap: /dev/zero:1: the line is longer than 67108864 bytes (64 MiB), the longest line read (expected a row of values ending in a newline; is this a text file?)
Cannot read data dimension'
if [ "$status" != 1 ] || [ "$(cat "$dir/err")" != "$want" ]; then
  echo "/dev/zero: status $status, stderr: $(cat "$dir/err")"
  fail=1
fi
if [ "$limit" != unlimited ]; then
  (ulimit -v 60000; head -c 100000000 /dev/zero | timeout 20 "$bin" -m1 - > /dev/null 2> "$dir/err")
  status=$?
  if [ "$status" != 1 ] || ! head -1 "$dir/err" | grep -q '^affimap: -:1: out of memory while reading the line'; then
    echo "endless line under a 60 MB limit: status $status, stderr: $(cat "$dir/err")"
    fail=1
  fi
fi
exit $fail
