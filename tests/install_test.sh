#!/bin/sh
# `cmake --install` into a scratch prefix installs every file in its place,
# and the installed programs and man pages work from there; another
# project (tests/install/) finds the installed library with
# find_package(affimap), builds against it alone and maps
# examples/digits500.txt:
# install_test.sh BUILDDIR PREFIX WITH_OBJECTS(1/0) WITH_PLOT(1/0) [WITH_COOC(1/0)]
set -u
source=$(cd "$(dirname "$0")/.." && pwd)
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
want include/affimap/affimap.h
want lib/libaffimap_core.a
want lib/cmake/affimap/affimapConfig.cmake
want lib/cmake/affimap/affimapConfigVersion.cmake
want lib/cmake/affimap/affimapTargets.cmake
# A user's build sees the installed headers only: no path into this source
# tree or build tree, and no public header that includes a private one.
if grep -n -e "$source" -e "$(cd "$build" && pwd)" "$prefix"/lib/cmake/affimap/*.cmake; then
  echo "the installed CMake package names the source or build tree"; fail=1
fi
for h in "$prefix"/include/affimap/affimap.h "$prefix"/include/affimap/map.h; do
  [ -f "$h" ] || continue
  sed -n 's/^#include "\(.*\)"/\1/p' "$h" | while read -r inc; do
    [ -f "$prefix/include/$inc" ] || echo "$h includes \"$inc\", which is not installed"
  done | grep . && fail=1
done
# The user's program is the README's.
awk '/^```cpp$/{f=1;next} /^```$/{f=0} f' "$source/README.md" | cmp -s - "$source/tests/install/main.cpp" ||
  { echo "tests/install/main.cpp is not the README's C++ program"; fail=1; }
if [ "$plot" = 1 ]; then
  want include/affimap/map.h
  user=$prefix.user
  rm -rf "$user"
  cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  if ! cmake -S "$source/tests/install" -B "$user" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
         ${cxx:+-DCMAKE_CXX_COMPILER="$cxx"} >"$user.log" 2>&1 ||
     ! cmake --build "$user" >>"$user.log" 2>&1; then
    cat "$user.log"; echo "a project using the installed library does not build"; fail=1
  else
    got=$(cd "$source" && "$user/affimap_user")
    echo "$got" | grep -q '^10-D fit: correlation -0\.[0-9][0-9][0-9]$' &&
      echo "$got" | grep -q '^500 items, correlation -0\.[0-9][0-9][0-9]$' ||
      { echo "the installed library's map of the digits: '$got'"; fail=1; }
  fi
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
