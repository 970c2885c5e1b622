#!/bin/sh
# Which square-mode matrices affimap accepts: runs `affimap -m2 -g -i0
# --brief [OPTION...]` on every FILE (no fitting step, so only the input,
# the smoothing and the exponent search run) and prints one line per file,
# "accepted" or "refused" and the first line of standard error, then the
# total.  Usage: tools/word-refusals.sh AFFIMAP "OPTIONS" FILE...
set -u
affimap=$1
opts=$2
shift 2
refused=0
total=0
for f in "$@"; do
  total=$((total + 1))
  # shellcheck disable=SC2086
  if err=$("$affimap" -m2 -g -i0 --brief $opts "$f" 2>&1 >/dev/null); then
    printf '%s\taccepted\t%s\n' "$(basename "$f")" "$(printf '%s' "$err" | head -1)"
  else
    refused=$((refused + 1))
    printf '%s\trefused\t%s\n' "$(basename "$f")" "$(printf '%s' "$err" | head -1)"
  fi
done
echo "refused $refused of $total"
