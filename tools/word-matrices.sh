#!/bin/sh
# Builds square-mode count matrices of real text with affimap-cooc, all
# lower-cased, the N commonest words:
#   kjv-N.txt       the King James Bible (Debian bible-kjv), one context per
#                   verse, without the default stop words
#   kjvstop-N.txt   the same with every word kept (--stopwords=none)
#   lic-N.txt       the distinct licence texts of /usr/share/common-licenses,
#                   one context per paragraph (licstop-N.txt: every word kept)
#   man-N.txt       the manual pages of bash, curl, tmux, gpg and
#                   git-config as man renders them, one context per paragraph
#                   (manstop-N.txt: every word kept)
# Usage: tools/word-matrices.sh AFFIMAP_COOC OUTDIR
set -eu
cooc=$1
out=$2
mkdir -p "$out"
command -v bible >/dev/null || { echo "word-matrices.sh: needs the bible command (Debian package bible-kjv)" >&2; exit 1; }
# One verse a line, without its reference ("Ge1:1 In the beginning ...").
bible -f Gen1:1-Rev22:21 | sed 's/^[^ ]* //' > "$out/kjv-verses.txt"
for n in 100 150 200 300 500 1000; do
  "$cooc" --lower --top=$n "$out/kjv-verses.txt" > "$out/kjv-$n.txt"
done
for n in 100 120 140 150 160 180 200 500 1000; do
  "$cooc" --lower --top=$n --stopwords=none "$out/kjv-verses.txt" > "$out/kjvstop-$n.txt"
done
lic=/usr/share/common-licenses
set -- $lic/GPL-3 $lic/LGPL-3 $lic/GPL-2 $lic/LGPL-2.1 $lic/Apache-2.0 $lic/MPL-2.0 $lic/GFDL-1.3 $lic/Artistic \
  $lic/CC0-1.0
for n in 100 150 300; do
  "$cooc" --context=paragraph --lower --top=$n "$@" > "$out/lic-$n.txt"
done
for n in 100 150; do
  "$cooc" --context=paragraph --lower --top=$n --stopwords=none "$@" > "$out/licstop-$n.txt"
done
if command -v man >/dev/null; then
  : > "$out/man-pages.txt"
  for page in bash curl tmux gpg git-config; do
    MANWIDTH=80 man -P cat "$page" 2>/dev/null >> "$out/man-pages.txt" || true
  done
  for n in 100 150 300; do
    "$cooc" --context=paragraph --lower --top=$n "$out/man-pages.txt" > "$out/man-$n.txt"
  done
  for n in 100 150; do
    "$cooc" --context=paragraph --lower --top=$n --stopwords=none "$out/man-pages.txt" > "$out/manstop-$n.txt"
  done
fi
