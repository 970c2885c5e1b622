#!/bin/bash
# Usage: check_symbols.sh NM OBJECT FUNCTION...
# The object must define each FUNCTION as a global text symbol under its
# plain C name, and must need nothing from the C++ runtime (no undefined
# mangled names, no exception or unwinding support), so that a C program
# links it with the C compiler and libm alone.
set -u
nm=$1
obj=$2
shift 2
fail=0
defined=$("$nm" -P --defined-only -g "$obj" | awk '$2 == "T" { print $1 }')
for f in "$@"; do
  if ! grep -qx "$f" <<<"$defined"; then
    echo "$obj: no C-linkage function $f"
    fail=1
  fi
done
cxx=$("$nm" -P -u "$obj" | awk '{ print $1 }' | grep -E '^(_Z|__cxa_|__gxx_|_Unwind_)')
if [ -n "$cxx" ]; then
  echo "$obj needs the C++ runtime:"
  echo "$cxx"
  fail=1
fi
exit $fail
