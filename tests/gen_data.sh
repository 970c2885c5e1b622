#!/bin/sh
# Deterministic test inputs, with no randomness of the shell's own (a
# linear congruential sequence in awk):
#   gen_data.sh square N SEED GROUPS STRONG
#     an N x N count matrix: items i and j of the same group (i mod GROUPS)
#     have counts below STRONG, others below 3, many of them 0;
#   gen_data.sh zeros N SEED GROUPS STRONG
#     the same matrix but for every tenth item's counts of 1, which become 2:
#     such an item has no count of 1, so the zero counts between two of them
#     get affinity 0 (for --zeros=leave-out);
#   gen_data.sh rows N SEED ROWMOD COLMOD
#     N rows of 12 measurements (i mod ROWMOD) * (k mod COLMOD) plus noise
#     in [0, 2).
# Writes the data file to standard output.
set -eu
kind=$1 n=$2 seed=$3 a=$4 b=$5
case $kind in
  square|zeros)
    awk -v n="$n" -v s="$seed" -v g="$a" -v strong="$b" -v z="$([ "$kind" = zeros ] && echo 1 || echo 0)" '
      BEGIN { print n, n
      for (i = 0; i < n; i++) { line = (z ? "z" : "w") i
        for (j = 0; j < n; j++) { s = (s * 1103515245 + 12345) % 2147483648
          c = int((s / 2147483648) * ((i % g == j % g) ? strong : 3))
          if (z && c == 1 && (i % 10 == 0 || j % 10 == 0)) c = 2
          line = line " " c }
        print line } }' ;;
  rows)
    awk -v n="$n" -v s="$seed" -v ri="$a" -v rk="$b" 'BEGIN { m = 12; print n, m
      for (i = 0; i < n; i++) { line = "x" i
        for (k = 0; k < m; k++) { s = (s * 1103515245 + 12345) % 2147483648
          v = (i % ri) * (k % rk) + (s / 2147483648) * 2; line = line " " v }
        print line } }' ;;
  *)
    echo "usage: gen_data.sh square|zeros|rows N SEED A B" >&2
    exit 2 ;;
esac
