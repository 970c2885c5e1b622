#!/bin/sh
# Renders an SVG file to PNG: tools/render-svg.sh IN.svg OUT.png
# Uses rsvg-convert (Debian package librsvg2-bin), or headless Chromium
# (package chromium) when that is all there is.  Exits 77 when neither is
# installed, so a test can report itself as skipped.
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 IN.svg OUT.png" >&2
  exit 2
fi
in=$1
out=$2
if command -v rsvg-convert >/dev/null 2>&1; then
  exec rsvg-convert --background-color=white -o "$out" "$in"
fi
for browser in chromium chromium-browser; do
  if command -v "$browser" >/dev/null 2>&1; then
    # The window must be the picture's size: take it from the root element.
    size=$(sed -n 's/.*<svg [^>]*width="\([0-9.]*\)" height="\([0-9.]*\)".*/\1 \2/p' "$in" | head -1)
    w=$(printf '%s\n' "$size" | awk '{ printf "%d", $1 + 0.999 }')
    h=$(printf '%s\n' "$size" | awk '{ printf "%d", $2 + 0.999 }')
    abs=$(cd "$(dirname "$in")" && pwd)/$(basename "$in")
    outabs=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
    exec "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars \
      --window-size="$w,$h" --screenshot="$outabs" "file://$abs" >/dev/null 2>&1
  fi
done
echo "$0: no SVG renderer found (install librsvg2-bin for rsvg-convert)" >&2
exit 77
