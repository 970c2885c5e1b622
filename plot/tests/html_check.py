#!/usr/bin/env python3
"""Checks the browser's screenshot of the interactive map page against what
it must show: html_check.py SHOT.png EXPECT.json

EXPECT.json (from page_test.js) gives the searched item's centre x, y on
the page, its radius r and its fill colour.  The screenshot is the 800 x 900
viewport; the searched item, centred in the map, is painted in its group's
colour and ringed in black (the highlight); and the map is drawn (many
pixels of the palette's colours)."""
import json
import sys

from render_check import read_png


def main():
    shot, expect = sys.argv[1], json.load(open(sys.argv[2]))
    width, height, bpp, rows = read_png(shot)
    failures = []
    if (width, height) != (800, 900):
        failures.append(f"screenshot is {width}x{height}, not 800x900")
    pixel = lambda x, y: tuple(rows[int(y)][int(x) * bpp:int(x) * bpp + 3])
    fill = tuple(int(expect["fill"][k:k + 2], 16) for k in (1, 3, 5))
    x, y, r = expect["x"], expect["y"], expect["r"]
    if max(abs(a - b) for a, b in zip(pixel(x, y), fill)) > 40:
        failures.append(f"the found item's centre is {pixel(x, y)}, not its colour {fill}")
    if max(pixel(x, y - r)) > 90:
        failures.append(f"no highlight ring above the found item: {pixel(x, y - r)}")
    coloured = sum(1 for row in rows[60:] for i in range(0, len(row), bpp)
                   if max(row[i:i + 3]) - min(row[i:i + 3]) > 60)
    if coloured < 2000:
        failures.append(f"only {coloured} coloured pixels: the map is not drawn")
    for f in failures:
        print("FAIL:", f)
    print("screenshot as expected" if not failures else "screenshot check failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
