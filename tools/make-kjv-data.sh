#!/bin/sh
# Builds examples/kjv-words.txt, the square-mode example of the README's
# "Preparing your data": the N (default 60) words of the King James Bible
# (Debian package bible-kjv; public domain) found in the most verses, with
# the default English stop words and the Bible's archaic function words
# left out, and the commonest verbs of narration (said, came, went, ...), so
# that the map shows people, places and things; lower-cased, counted by
# verse.
# Usage: tools/make-kjv-data.sh AFFIMAP_COOC [N] > examples/kjv-words.txt
set -eu
cooc=$1
n=${2:-60}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v bible >/dev/null || { echo "make-kjv-data.sh: needs the bible command (Debian package bible-kjv)" >&2; exit 1; }
# One verse a line, without its reference ("Ge1:1 In the beginning ...").
bible -f Gen1:1-Rev22:21 | sed 's/^[^ ]* //' > "$tmp/verses.txt"
{
  "$cooc" --show-stopwords
  cat <<'WORDS'
# The Bible's own function words: archaic pronouns, verb forms and particles.
thou thee thy thine ye unto hath hast shalt saith art doth didst wilt o
mine thereof therefore behold even also lo yea upon
# Narration: verbs of saying, going and giving, and the commonest fillers.
said saying say came come go went made make let put take took brought bring
give gave set sent called heard know pass forth away according one two
among things
WORDS
} > "$tmp/stop.txt"
"$cooc" --lower --top="$n" --stopwords="$tmp/stop.txt" "$tmp/verses.txt"
