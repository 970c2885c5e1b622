#!/usr/bin/env python3
"""Runs affimap on the test data, draws each run with affimap-plot and checks
the SVG with a real XML parser: one point per item at its drawn
co-ordinates (one scale for x and y, y up), the data file's labels, the
strongest pairs of the listing as lines, and the model line as subtitle.
The drawn co-ordinates are the C block's first two, or, on principal axes,
those of the CSV export, which must be the C block turned rigidly.
A run drawn with --group-by is checked for each point's group and look,
the legend, and the CSV export's group column.

Usage: check_svg.py AFFIMAP AFFIMAP_PLOT DATADIR WORKDIR
"""
import csv
import io
import math
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/2000/svg}"

# (name, affimap options, data file, lines to draw, affimap-plot options)
RUNS = [
    ("correlation-2d", ["-m1", "-d2"], "colours.dat", 6, []),
    ("correlation-1d", ["-m1", "-d1"], "colours.dat", 3, []),
    ("correlation-full-first", ["-m1"], "colours.dat", 100, ["--axes=first", "--labels=all"]),
    ("correlation-full", ["-m1"], "colours.dat", 100, []),
    ("correlation-2d-principal", ["-m1", "-d2"], "colours.dat", 0, ["--axes=principal"]),
    ("square-2d", ["-m2", "-d2", "-g"], "animals.dat", 4, ["--labels=all"]),
    ("square-4d", ["-m2", "-d4", "-g"], "animals.dat", 4, ["--labels=none"]),
]

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


def labels_of(path):
    with open(path, "rb") as f:
        rows = f.read().decode("utf-8").split("\n")
    n = int(rows[0].split()[0])
    return [re.split(r"[ \t]+", r.strip(" \t"))[0] for r in rows[1:n + 1]]


def read_run(text):
    coords, logaff, model = {}, [], None
    for line in text.split("\n"):
        m = re.match(r"C +(\d+):(.*)$", line)
        if m:
            coords[int(m.group(1))] = m.group(2).split()
        elif line.startswith("L: "):
            logaff.append(float(line[3:].split(",")[1]))
        elif line.startswith("aaa: "):
            model = line
    return coords, logaff, model


def pair_items(n):
    return [(i, j) for i in range(n - 1) for j in range(i + 1, n)]


def distances(rows):
    return [math.dist(rows[i], rows[j]) for i in range(len(rows)) for j in range(i + 1, len(rows))]


def principal_view(name, plot, result, data, coords, plotopts):
    """pc1 and pc2 from the CSV export, after checking that every principal
    co-ordinate together is the C block turned: the same distances."""
    axes = [o for o in plotopts if o.startswith("--axes=")]
    p = subprocess.run([plot, "--format=csv", "--all-dims"] + axes + [result, data], capture_output=True)
    check(p.returncode == 0, f"{name}: csv export failed: {p.stderr!r}")
    rows = list(csv.reader(io.StringIO(p.stdout.decode("utf-8"), newline="")))
    dim = len(coords[0])
    check(rows[0] == ["item", "label"] + [f"pc{k + 1}" for k in range(dim)], f"{name}: header {rows[0]}")
    pcs = [[float(v) for v in r[2:]] for r in rows[1:]]
    c = [[float(v) for v in coords[i]] for i in range(len(coords))]
    worst = max(abs(a - b) for a, b in zip(distances(c), distances(pcs)))
    check(worst < 1e-9, f"{name}: principal co-ordinates change a distance by {worst}")
    variances = [sum(r[k] ** 2 for r in pcs) for k in range(dim)]
    check(all(variances[k] >= variances[k + 1] - 1e-12 for k in range(dim - 1)),
          f"{name}: axes not in order of variance {variances}")
    return [[f"{r[0]:f}", f"{r[1]:f}"] if dim > 1 else [f"{r[0]:f}"] for r in pcs]


def check_run(name, affimap, plot, data, workdir, opts, lines, plotopts):
    out = subprocess.run([affimap] + opts + [data], capture_output=True)
    if not check(out.returncode == 0, f"{name}: affimap failed: {out.stderr!r}"):
        return
    result = os.path.join(workdir, name + ".txt")
    with open(result, "wb") as f:
        f.write(out.stdout)
    svgpath = os.path.join(workdir, name + ".svg")
    p = subprocess.run([plot, "-l", str(lines), "-o", svgpath] + plotopts + [result, data], capture_output=True)
    check(p.returncode == 0 and p.stderr == b"" and p.stdout == b"",
          f"{name}: affimap-plot status {p.returncode}, stderr {p.stderr!r}")
    # The same picture on standard output, with the result from standard input.
    with open(result, "rb") as f:
        q = subprocess.run([plot, "-l", str(lines)] + plotopts + ["-", data], stdin=f, capture_output=True)
    with open(svgpath, "rb") as f:
        check(q.returncode == 0 and q.stdout == f.read(), f"{name}: stdin/stdout run differs from -o run")

    root = ET.parse(svgpath).getroot()  # raises on a document that is not well-formed
    check(root.tag == NS + "svg", f"{name}: root element is {root.tag}")
    width, height = float(root.get("width")), float(root.get("height"))
    check(root.get("viewBox") == f"0 0 {root.get('width')} {root.get('height')}", f"{name}: viewBox")
    check(not any(e.get("href") or e.get("{http://www.w3.org/1999/xlink}href") for e in root.iter()),
          f"{name}: external references")

    coords, logaff, model = read_run(out.stdout.decode())
    labels = labels_of(data)
    n = len(labels)
    check(sorted(coords) == list(range(n)), f"{name}: C block has items {sorted(coords)}")
    principal = "--axes=principal" in plotopts or (len(coords[0]) > 2 and "--axes=first" not in plotopts)
    if principal:
        coords = principal_view(name, plot, result, data, coords, plotopts)
    check(root.find(NS + "title").text == "affimap: " + data, f"{name}: title")
    check(root.find(NS + "desc").text == model, f"{name}: model line")

    items = root.find(f"{NS}g[@id='items']")
    groups = items.findall(NS + "g")
    check(len(groups) == n, f"{name}: {len(groups)} points for {n} items")
    centres = {}
    for i, g in enumerate(groups):
        check(g.get("id") == f"item-{i}", f"{name}: point {i} id {g.get('id')}")
        circle, text = g.find(NS + "circle"), g.find(NS + "text")
        cx, cy = float(circle.get("cx")), float(circle.get("cy"))
        centres[i] = (cx, cy)
        if "--labels=none" in plotopts:
            check(text is None, f"{name}: label {i} written with --labels=none")
        elif "--labels=all" in plotopts or text is not None:
            check(text is not None and text.text == labels[i], f"{name}: label {i} is {text!r}, want {labels[i]!r}")
        shown = ", ".join(coords[i][:2])
        check(g.find(NS + "title").text == f"{labels[i]} (item {i}): {shown}", f"{name}: tooltip {i}")
        check(0 < cx < width and 0 < cy < height, f"{name}: point {i} at ({cx}, {cy}) outside {width}x{height}")

    # Pixel = offset + scale * co-ordinate, one scale, y mirrored.
    x = [float(coords[i][0]) for i in range(n)]
    y = [float(coords[i][1]) if len(coords[i]) > 1 else 0.0 for i in range(n)]
    a, b = min(range(n), key=lambda i: x[i]), max(range(n), key=lambda i: x[i])
    scale = (centres[b][0] - centres[a][0]) / (x[b] - x[a])
    check(scale > 0, f"{name}: x scale {scale}")
    for i in range(n):
        px = centres[a][0] + scale * (x[i] - x[a])
        py = centres[a][1] - scale * (y[i] - y[a])
        check(abs(px - centres[i][0]) < 0.02 and abs(py - centres[i][1]) < 0.02,
              f"{name}: point {i} at {centres[i]}, expected ({px:.2f}, {py:.2f})")
    if len(coords[0]) == 1:
        check(len({c[1] for c in centres.values()}) == 1, f"{name}: dimension 1 not on one line")

    # Lines: the strongest pairs of the listing, between the right points.
    pairs = pair_items(n)
    check(len(logaff) == len(pairs), f"{name}: listing has {len(logaff)} pairs")
    want = sorted(range(len(pairs)), key=lambda p: -logaff[p])[:lines]
    drawn = root.find(f"{NS}g[@id='pairs']").findall(NS + "line")
    got = [tuple(int(v) for v in ln.get("data-pair").split()) for ln in drawn]
    check(sorted(got) == sorted(pairs[p] for p in want), f"{name}: lines {got}, want {[pairs[p] for p in want]}")
    for ln, (i, j) in zip(drawn, got):
        ends = ((float(ln.get("x1")), float(ln.get("y1"))), (float(ln.get("x2")), float(ln.get("y2"))))
        check(ends == (centres[i], centres[j]), f"{name}: line {i}-{j} does not join its points")

    if shutil.which("xmllint"):
        x = subprocess.run(["xmllint", "--noout", svgpath], capture_output=True)
        check(x.returncode == 0, f"{name}: xmllint: {x.stderr!r}")


def check_groups(affimap, plot, data, workdir):
    """--group-by on a real run: each point's group and look, the legend's
    counts, the CSV group column, and that the CSV export read back as a
    --groups file draws the same map."""
    name = "groups"
    out = subprocess.run([affimap, "-m1", "-d2", data], capture_output=True)
    result = os.path.join(workdir, name + ".txt")
    with open(result, "wb") as f:
        f.write(out.stdout)
    p = subprocess.run([plot, "--group-by=^(.)", result, data], capture_output=True)
    if not check(p.returncode == 0 and p.stderr == b"", f"{name}: status {p.returncode}, stderr {p.stderr!r}"):
        return
    labels = labels_of(data)
    want = [lab[0] for lab in labels]  # the first character, as '^(.)' takes it
    root = ET.fromstring(p.stdout)
    looks = {}
    for i, g in enumerate(root.find(f"{NS}g[@id='items']").findall(NS + "g")):
        check(g.get("data-group") == want[i], f"{name}: item {i} in group {g.get('data-group')!r}, want {want[i]!r}")
        check(g.find(NS + "title").text.startswith(f"{labels[i]} (item {i}, group {want[i]}): "),
              f"{name}: tooltip {i}: {g.find(NS + 'title').text!r}")
        c = g.find(NS + "circle")
        looks.setdefault(want[i], set()).add((c.get("fill"), c.get("stroke")))
    check(all(len(v) == 1 for v in looks.values()), f"{name}: a group drawn two ways: {looks}")
    check(len({next(iter(v)) for v in looks.values()}) == len(looks), f"{name}: two groups look alike: {looks}")
    entries = root.find(f"{NS}g[@id='legend']").findall(NS + "g")
    got = sorted(e.find(NS + "text").text for e in entries)
    check(got == sorted(f"{k} ({want.count(k)})" for k in set(want)), f"{name}: legend {got}")
    for e in entries:
        k = e.find(NS + "title").text.split(":")[0]
        c = e.find(NS + "circle")
        check({(c.get("fill"), c.get("stroke"))} == looks.get(k), f"{name}: legend swatch of {k!r} unlike its points")
    if shutil.which("xmllint"):
        x = subprocess.run(["xmllint", "--noout", "-"], input=p.stdout, capture_output=True)
        check(x.returncode == 0, f"{name}: xmllint: {x.stderr!r}")

    c = subprocess.run([plot, "--format=csv", "--group-by=^(.)", result, data], capture_output=True)
    rows = list(csv.reader(io.StringIO(c.stdout.decode("utf-8"), newline="")))
    check(rows[0] == ["item", "label", "c1", "c2", "group"], f"{name}: csv header {rows[0]}")
    check([r[4] for r in rows[1:]] == want and [r[1] for r in rows[1:]] == labels, f"{name}: csv groups {rows[1:]}")
    groupsfile = os.path.join(workdir, name + ".csv")
    with open(groupsfile, "wb") as f:
        f.write(c.stdout)
    q = subprocess.run([plot, "--groups=" + groupsfile, result, data], capture_output=True)
    check(q.returncode == 0 and q.stdout == p.stdout, f"{name}: --groups from the CSV export draws another map")


def check_no_output_on_error(plot, data, workdir):
    bad = os.path.join(workdir, "bad.txt")
    with open(bad, "w") as f:
        f.write("Data size is 8\nDimension: 2\nZero in affinity matrix\n")
    target = os.path.join(workdir, "never.svg")
    if os.path.exists(target):
        os.remove(target)
    p = subprocess.run([plot, "-o", target, bad, data], capture_output=True)
    check(p.returncode == 1, f"bad input: status {p.returncode}")
    check(p.stderr.decode() == f"affimap-plot: {bad}:3: end of file before the result report "
          "(no \"L: \" pair listing or \"aaa: \" model line): the run did not finish\n",
          f"bad input: stderr {p.stderr!r}")
    check(not os.path.exists(target), "bad input: output file was created")


def main():
    affimap, plot, datadir, workdir = sys.argv[1:5]
    os.makedirs(workdir, exist_ok=True)
    for name, opts, data, lines, plotopts in RUNS:
        check_run(name, affimap, plot, os.path.join(datadir, data), workdir, opts, lines, plotopts)
    check_groups(affimap, plot, os.path.join(datadir, "colours.dat"), workdir)
    check_no_output_on_error(plot, os.path.join(datadir, "colours.dat"), workdir)
    for f in failures:
        print("FAIL:", f)
    print("all checks passed" if not failures else f"{len(failures)} checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
