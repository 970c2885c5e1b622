#!/bin/sh
# Renders an SVG file to PNG: tools/render-svg.sh IN.svg OUT.png
# Uses rsvg-convert (Debian package librsvg2-bin, which tools/deps.sh
# installs).  Exits 77 when it is not installed, so that a test can report
# itself as skipped.
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 IN.svg OUT.png" >&2
  exit 2
fi
if ! command -v rsvg-convert >/dev/null 2>&1; then
  echo "$0: rsvg-convert not found (Debian package librsvg2-bin)" >&2
  exit 77
fi
exec rsvg-convert --background-color=white -o "$2" "$1"
