#!/bin/bash
# A run whose standard output is a file shows its progress there while it
# runs: once the first step's line is there, the file must grow at least
# three more times, in steps far smaller than the 1 MiB output buffer,
# while the process is still running.  AFFIMAP_FLUSH_INTERVAL=0 makes every
# step flush, so the run's 585 steps give hundreds of chances to see it grow
# however fast they are; the file is watched every 10 ms.
# Usage: output_grows.sh BINARY
set -u
bin=$(realpath "$1")
dir=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
# 400 items in 399 dimensions: 585 steps (then the force climbs), each
# printing one line of about 60 bytes.
awk 'BEGIN { n = 400; m = 12; print n, m; s = 11
  for (i = 0; i < n; i++) { line = "x" i
    for (k = 0; k < m; k++) { s = (s * 1103515245 + 12345) % 2147483648
      line = line " " (i % 5) * (k % 3) + (s / 2147483648) * 2 }
    print line } }' > rows.txt
AFFIMAP_FLUSH_INTERVAL=0 "$bin" -m1 -a0.001 -i1000000 rows.txt > out &
pid=$!
last=0
grew=0
for ((t = 0; t < 12000 && grew < 3; t++)); do
  sleep 0.01
  kill -0 $pid 2>/dev/null || break
  grep -q '^I ' out || continue
  size=$(stat -c %s out)
  if [ "$size" -gt "$last" ]; then
    [ "$last" -gt 0 ] && [ $((size - last)) -lt 1048576 ] && grew=$((grew + 1))
    last=$size
  fi
done
running=no
kill -0 $pid 2>/dev/null && running=yes
if [ $grew -lt 3 ] || [ $running != yes ]; then
  echo "FAILED: the output grew $grew times in small steps (still running: $running)"
  exit 1
fi
echo "the output grew in small steps while the run went on"
