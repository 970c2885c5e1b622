#!/bin/bash
# Every failed write to standard output stops the run with a message naming
# standard output and the system's reason, and status 1; a long run stops at
# once instead of computing on into a full disk or a closed pipe.
# Usage: write_errors.sh BINARY
set -u
bin=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
# A small square run (three phases' worth of output) and a correlation run
# of 150 items that would take minutes to finish.
# The square matrix is symmetric, as square mode expects (it warns otherwise).
awk 'BEGIN { n = 30; print n, n; s = 5
  for (i = 0; i < n; i++)
    for (j = 0; j < n; j++) { s = (s * 1103515245 + 12345) % 2147483648
      c[i, j] = int((s / 2147483648) * ((i % 3 == j % 3) ? 9 : 3)) }
  for (i = 0; i < n; i++) { line = "w" i
    for (j = 0; j < n; j++) line = line " " (i <= j ? c[i, j] : c[j, i])
    print line } }' > small.txt
awk 'BEGIN { n = 150; m = 12; print n, m; s = 11
  for (i = 0; i < n; i++) { line = "x" i
    for (k = 0; k < m; k++) { s = (s * 1103515245 + 12345) % 2147483648
      line = line " " (i % 5) * (k % 3) + (s / 2147483648) * 2 }
    print line } }' > long.txt
long="-m1 -a0.001 -i1000000 long.txt"

# Each case: a name, the command (run by bash, standard error to err), the
# expected standard error.  Every case must end with status 1 within 60 s.
cases=(
  "full device"
  "\"$bin\" -m2 -g -d2 small.txt > /dev/full"
  "affimap: cannot write to standard output: No space left on device"

  "full device, long run"
  "\"$bin\" $long > /dev/full"
  "affimap: cannot write to standard output: No space left on device"

  "file size limit, SIGXFSZ ignored"
  "trap '' XFSZ; ulimit -f 16; \"$bin\" $long > limited.out"
  "affimap: cannot write to standard output: File too large"

  "closed pipe, SIGPIPE ignored"
  "trap '' PIPE; \"$bin\" $long | head -c 100 > /dev/null; exit \${PIPESTATUS[0]}"
  "affimap: cannot write to standard output: Broken pipe"

  "standard output closed"
  "\"$bin\" -m2 -g -d2 small.txt >&-"
  "affimap: cannot write to standard output: Bad file descriptor"

  "usage into a full device"
  "\"$bin\" --help > /dev/full"
  "affimap: cannot write to standard output: No space left on device"

  "version into a closed output"
  "\"$bin\" --version >&-"
  "affimap: cannot write to standard output: Bad file descriptor"
)

fail=0
check() {  # name status seconds expected-stderr
  if [ "$2" != 1 ] || [ "$3" -gt 60 ] || [ "$(cat err)" != "$4" ]; then
    echo "FAILED: $1 (status $2 after $3 s)"
    echo "  expected: $4"
    echo "  got:      $(head -3 err)"
    fail=1
  fi
}
for ((k = 0; k < ${#cases[@]}; k += 3)); do
  start=$SECONDS
  timeout 120 bash -c "${cases[k + 1]}" 2> err
  check "${cases[k]}" $? $((SECONDS - start)) "${cases[k + 2]}"
done
# The file size limit cut the output at exactly 16 KiB.
[ "$(stat -c %s limited.out)" = 16384 ] || { echo "FAILED: limited output holds $(stat -c %s limited.out) bytes"; fail=1; }

# A full 64 KiB file system, where a private mount is allowed.
mkdir small-fs
if unshare -rm true 2>/dev/null; then
  start=$SECONDS
  unshare -rm bash -c "mount -t tmpfs -o size=64k tmpfs small-fs && \"$bin\" $long > small-fs/out; s=\$?; stat -c %s small-fs/out > size; exit \$s" 2> err
  check "full file system" $? $((SECONDS - start)) "affimap: cannot write to standard output: No space left on device"
  [ "$(cat size)" = 65536 ] || { echo "FAILED: the full file system holds $(cat size) bytes"; fail=1; }
else
  echo "skipped: full file system (no private mounts here)"
fi
[ $fail = 0 ] && echo "every write error reported"
exit $fail
