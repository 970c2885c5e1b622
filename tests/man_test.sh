#!/bin/sh
# The man pages format without a warning and have the usual sections:
# man_test.sh DOCSDIR.  Exits 77 (skipped) when groff is not installed.
set -u
docs=$1
command -v groff >/dev/null 2>&1 || { echo "groff not installed"; exit 77; }
fail=0
for page in "$docs/affimap.1" "$docs/affimap-plot.1" "$docs/affimap-map.1" "$docs/affimap-cooc.1"; do
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$page: groff warnings:"
    echo "$warnings"
    fail=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS '"INPUT FILES"' OUTPUT '"EXIT STATUS"' EXAMPLES NOTES '"SEE ALSO"'; do
    if ! grep -qx ".SH $section" "$page"; then
      echo "$page: no section $section"
      fail=1
    fi
  done
  # The NAME line must be one that whatis/apropos can index.
  if command -v lexgrog >/dev/null 2>&1 && ! lexgrog "$page" >/dev/null; then
    echo "$page: lexgrog cannot read the NAME section"
    fail=1
  fi
done
exit $fail
