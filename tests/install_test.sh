#!/bin/sh
# `cmake --install` into a scratch prefix installs every file in its place,
# and the installed programs and man pages work from there:
# install_test.sh BUILDDIR PREFIX WITH_OBJECTS(1/0) WITH_PLOT(1/0) [WITH_COOC(1/0)]
set -u
build=$1
prefix=$2
objects=$3
plot=$4
cooc=${5:-0}
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "cmake --install failed"; exit 1; }
fail=0
want() {
  if [ ! -f "$prefix/$1" ]; then
    echo "not installed: $1"
    fail=1
  fi
}
programs=bin/affimap
[ "$plot" = 1 ] && programs="$programs bin/affimap-plot bin/affimap-map"
[ "$cooc" = 1 ] && programs="$programs bin/affimap-cooc"
for f in $programs; do
  want $f
  [ -x "$prefix/$f" ] || { echo "not executable: $f"; fail=1; }
done
want share/man/man1/affimap.1
want share/man/man1/affimap-plot.1
want share/man/man1/affimap-map.1
want share/man/man1/affimap-cooc.1
want include/affimap/correlrows.h
want include/affimap/smoothrows.h
if [ "$objects" = 1 ]; then
  want lib/affimap/correlrows.o
  want lib/affimap/smoothrows.o
fi
if [ "$plot" = 1 ]; then
  "$prefix/bin/affimap-plot" --help | grep -q '^Usage: affimap-plot' || { echo "installed affimap-plot --help"; fail=1; }
  "$prefix/bin/affimap-map" --help | grep -q '^Usage: affimap-map' || { echo "installed affimap-map --help"; fail=1; }
fi
if [ "$cooc" = 1 ]; then
  printf 'a b\nb c a\n' | "$prefix/bin/affimap-cooc" --stopwords=none | head -1 | grep -qx '3 3' ||
    { echo "installed affimap-cooc does not count"; fail=1; }
fi
"$prefix/bin/affimap" >/dev/null 2>&1
[ $? -eq 1 ] || { echo "installed affimap without arguments should exit 1"; fail=1; }
if command -v man >/dev/null 2>&1; then
  for page in affimap affimap-plot affimap-map affimap-cooc; do
    found=$(MANPATH="$prefix/share/man" man -w $page 2>/dev/null)
    [ "$found" = "$prefix/share/man/man1/$page.1" ] || { echo "man -w $page: '$found'"; fail=1; }
  done
fi
exit $fail
