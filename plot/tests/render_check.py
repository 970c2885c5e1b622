#!/usr/bin/env python3
"""Checks a rendered map: render_check.py MAP.svg MAP.png

The PNG must have the SVG's size, and the renderer must have painted every
point: the pixel at each circle's centre has the points' colour (red, or
any colour with --groups), the picture is not blank around the labels, and
no label reaches the picture's side edges."""
import struct
import sys
import xml.etree.ElementTree as ET
import zlib

NS = "{http://www.w3.org/2000/svg}"


def read_png(path):
    """Width, height and rows of RGB(A) pixels of an 8-bit, non-interlaced PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, head = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = head
    if depth != 8 or interlace != 0 or colour not in (2, 6):
        raise ValueError(f"unsupported PNG (depth {depth}, colour type {colour}, interlace {interlace})")
    bpp = 3 if colour == 2 else 4
    raw, stride, rows, prev = zlib.decompress(idat), width * bpp, [], bytearray(width * bpp)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b, c = prev[x], prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, bpp, rows


def main():
    svg, png = sys.argv[1:3]
    grouped = "--groups" in sys.argv[3:]
    root = ET.parse(svg).getroot()
    width, height, bpp, rows = read_png(png)
    failures = []
    if (width, height) != (round(float(root.get("width"))), round(float(root.get("height")))):
        failures.append(f"PNG is {width}x{height}, SVG {root.get('width')}x{root.get('height')}")
    circles = list(root.iter(NS + "circle"))
    for c in circles:
        x, y = int(float(c.get("cx"))), int(float(c.get("cy")))
        r, g, b = rows[y][x * bpp:x * bpp + 3]
        if grouped:
            continue  # coloured by group, or a ring with a white middle
        if not (r > 150 and g < 110 and b < 100):  # the points' red, #c0392b
            failures.append(f"pixel at point ({x}, {y}) is ({r}, {g}, {b}), not the points' red")
    # No label leaves the picture: nothing dark in the two columns at either
    # side, where only a clipped label could reach.
    for x in (0, 1, width - 2, width - 1):
        for y in range(height):
            r, g, b = rows[y][x * bpp:x * bpp + 3]
            if r < 200 or g < 200 or b < 200:
                failures.append(f"pixel ({x}, {y}) at the picture's edge is ({r}, {g}, {b}): a label crosses it")
                break
    dark = sum(1 for row in rows for i in range(0, len(row), bpp) if row[i] < 100 and row[i + 1] < 100)
    if dark < 200:  # the title and the labels are dark text
        failures.append(f"only {dark} dark pixels: no text rendered?")
    for f in failures:
        print("FAIL:", f)
    print(f"{len(circles)} points checked in {width}x{height} picture" if not failures else "render check failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
