#!/usr/bin/env python3
"""Checks a PNG map against the SVG it was drawn from:
png_check.py MAP.svg MAP.png DPI [REFERENCE.png]

The PNG is an 8-bit picture of the SVG's size times DPI/96, records DPI
(pHYs, in pixels per metre), and, given REFERENCE.png (the same SVG
rendered by rsvg-convert at 96 dpi), holds the same pixels as it: at most
one pixel in a thousand differs by more than 8 levels in any channel."""
import struct
import sys
import xml.etree.ElementTree as ET

from render_check import read_png


def resolution(path):
    with open(path, "rb") as f:
        data = f.read()
    at = data.find(b"pHYs")
    if at < 0:
        return None
    x, y, unit = struct.unpack(">IIB", data[at + 4:at + 13])
    return x, y, unit


def main():
    svg, png, dpi = sys.argv[1], sys.argv[2], int(sys.argv[3])
    reference = sys.argv[4] if len(sys.argv) > 4 else None
    root = ET.parse(svg).getroot()
    failures = []
    width, height, bpp, rows = read_png(png)
    scale = dpi / 96
    want = (int(-(-float(root.get("width")) * scale // 1)), int(-(-float(root.get("height")) * scale // 1)))
    if (width, height) != want:
        failures.append(f"PNG is {width}x{height}, expected {want[0]}x{want[1]} at {dpi} dpi")
    perm = round(dpi / 0.0254)
    if resolution(png) != (perm, perm, 1):
        failures.append(f"PNG records resolution {resolution(png)}, expected ({perm}, {perm}, 1)")
    if reference and not failures:
        rw, rh, rbpp, rrows = read_png(reference)
        if (rw, rh) != (width, height):
            failures.append(f"reference is {rw}x{rh}, PNG {width}x{height}")
        else:
            differ = 0
            for y in range(height):
                a, b = rows[y], rrows[y]
                for x in range(width):
                    if max(abs(a[x * bpp + c] - b[x * rbpp + c]) for c in range(3)) > 8:
                        differ += 1
            if differ * 1000 > width * height:
                failures.append(f"{differ} of {width * height} pixels differ from the reference rendering")
    for f in failures:
        print("FAIL:", f)
    print(f"{png}: {width}x{height} at {dpi} dpi" if not failures else "PNG check failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
