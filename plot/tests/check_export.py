#!/usr/bin/env python3
"""Checks affimap-plot's export and its output file handling against a real
affimap run:

- CSV: labels holding a comma, quotes and non-ASCII text come back from
  Python's csv module as the data file holds them; the numbers are the C
  block's (first axes) or a rigid turn of it (principal axes); rows end in
  a newline alone and no field is padded.
- coords: one line per item, single spaces, the CSV's numbers; affimap -c
  reads it and, after no step, prints the same layout scaled to mean
  distance 1.
- -o FILE: written whole through a temporary file in the same directory;
  on a failed write nothing is left and an existing FILE is unchanged.

Usage: check_export.py AFFIMAP AFFIMAP_PLOT DATADIR WORKDIR
"""
import csv
import io
import math
import os
import resource
import signal
import subprocess
import sys

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def labels_of(path):
    with open(path, "rb") as f:
        rows = f.read().decode("utf-8").split("\n")
    n = int(rows[0].split()[0])
    return [r.split()[0] for r in rows[1:n + 1]]


def c_block(text):
    rows = [line.split(":", 1)[1].split() for line in text.split("\n") if line.startswith("C ")]
    return [[float(v) for v in r] for r in rows]


def distances(rows):
    return [math.dist(rows[i], rows[j]) for i in range(len(rows)) for j in range(i + 1, len(rows))]


def read_csv(name, raw, labels, header):
    text = raw.decode("utf-8")
    check(b"\r\n" not in raw, f"{name}: CRLF row ends")
    for line in text.split("\n"):
        check(line == line.strip(" "), f"{name}: padded line {line!r}")
    rows = list(csv.reader(io.StringIO(text, newline="")))
    check(rows[0] == header, f"{name}: header {rows[0]}, want {header}")
    check(len(rows) == len(labels) + 1, f"{name}: {len(rows) - 1} rows for {len(labels)} items")
    for i, r in enumerate(rows[1:]):
        check(len(r) == len(header), f"{name}: row {i} has {len(r)} fields")
        check(r[0] == str(i), f"{name}: row {i} numbered {r[0]!r}")
        check(r[1] == labels[i], f"{name}: row {i} label {r[1]!r}, want {labels[i]!r}")
        check(all(v == v.strip() for v in r[2:]), f"{name}: padded number in row {i}")
    return [[float(v) for v in r[2:]] for r in rows[1:]]


def check_export(affimap, plot, data, work):
    labels = labels_of(data)
    n = len(labels)
    check(any("," in l for l in labels) and any('"' in l for l in labels) and any(ord(ch) > 127 for l in labels
                                                                                    for ch in l),
          "fixture lacks a comma, a quote or non-ASCII text in its labels")
    out = run([affimap, "-m1", "-d3", data])
    check(out.returncode == 0, f"affimap: {out.stderr!r}")
    result = os.path.join(work, "odd.txt")
    with open(result, "wb") as f:
        f.write(out.stdout)
    cblock = c_block(out.stdout.decode())

    p = run([plot, "--format=csv", "--axes=first", "--all-dims", result, data])
    first = read_csv("csv first all", p.stdout, labels, ["item", "label", "c1", "c2", "c3"])
    check(first == cblock, "csv first all: numbers differ from the C block")
    p = run([plot, "--format=csv", "--axes=first", result, data])
    check(read_csv("csv first", p.stdout, labels, ["item", "label", "c1", "c2"]) == [r[:2] for r in cblock],
          "csv first: numbers differ from the C block")
    p = run([plot, "--format=csv", "--all-dims", result, data])
    allpc = read_csv("csv principal all", p.stdout, labels, ["item", "label", "pc1", "pc2", "pc3"])
    worst = max(abs(a - b) for a, b in zip(distances(cblock), distances(allpc)))
    check(worst < 1e-9, f"csv principal all: a distance changes by {worst}")
    p = run([plot, "--format=csv", result, data])
    drawn = read_csv("csv principal", p.stdout, labels, ["item", "label", "pc1", "pc2"])
    check(drawn == [r[:2] for r in allpc], "csv principal: not the first two of every axis")

    p = run([plot, "--format=coords", result, data])
    text = p.stdout.decode()
    lines = text.split("\n")
    check(lines[-1] == "" and len(lines) == n + 1, f"coords: {len(lines) - 1} lines")
    coords = []
    for line in lines[:-1]:
        check(line == line.strip() and "  " not in line, f"coords: spacing in {line!r}")
        coords.append([float(v) for v in line.split(" ")])
    check(coords == drawn, "coords: numbers differ from the CSV's")
    start = os.path.join(work, "start.txt")
    with open(start, "w") as f:
        f.write(text)
    back = run([affimap, "-m1", "-d2", "-i0", "-c", start, data])
    check(back.returncode == 0, f"affimap -c: {back.stderr!r}")
    mean = sum(distances(coords)) / (n * (n - 1) / 2)
    got = c_block(back.stdout.decode())
    check(all(abs(g - c / mean) < 2e-6 for rg, rc in zip(got, coords) for g, c in zip(rg, rc)),
          f"affimap -c: C block {got} is not the export scaled by 1/{mean}")
    return result


def limited(size):
    def setup():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return setup


def check_output_file(plot, result, data, work):
    d = os.path.join(work, "out")
    os.makedirs(d, exist_ok=True)
    for f in os.listdir(d):
        os.remove(os.path.join(d, f))
    target = os.path.join(d, "map.svg")
    big = ["-t", "A long title " * 1000]  # a map of some 26 kB
    whole = run([plot] + big + [result, data]).stdout
    check(len(whole) > 4096, "the test map is too small to hit the file size limit")

    # A new file: written whole, with the usual mode.
    old = os.umask(0o022)
    p = run([plot] + big + ["-o", target, result, data])
    os.umask(old)
    check(p.returncode == 0 and p.stderr == b"", f"-o: status {p.returncode}, {p.stderr!r}")
    with open(target, "rb") as f:
        check(f.read() == whole, "-o: file differs from standard output")
    check(os.stat(target).st_mode & 0o777 == 0o644, f"-o: mode {oct(os.stat(target).st_mode)}")
    check(os.listdir(d) == ["map.svg"], f"-o: files left {os.listdir(d)}")

    # Replacing a file keeps its mode.
    os.chmod(target, 0o600)
    p = run([plot, "-o", target, result, data])
    check(p.returncode == 0 and os.stat(target).st_mode & 0o777 == 0o600, "-o: mode of the replaced file")

    # A symbolic link: the file it names is replaced, the link stays.
    real = os.path.join(d, "real.svg")
    link = os.path.join(d, "link.svg")
    with open(real, "wb") as f:
        f.write(b"old map\n")
    os.symlink("real.svg", link)
    p = run([plot, "-o", link, result, data])
    check(p.returncode == 0 and os.path.islink(link), "-o symbolic link: the link was replaced")
    with open(real, "rb") as f:
        check(f.read() == run([plot, result, data]).stdout, "-o symbolic link: the file it names is not the map")
    os.remove(link)
    os.remove(real)

    # A write that fails half-way: the old file stays as it was, nothing else is left.
    with open(target, "wb") as f:
        f.write(b"old map\n")
    for existing in (True, False):
        if not existing:
            os.remove(target)
        p = run([plot] + big + ["-o", target, result, data], preexec_fn=limited(4096))
        check(p.returncode == 1, f"full file, existing {existing}: status {p.returncode}")
        check(p.stderr.decode() == f"affimap-plot: cannot write {target}: File too large\n",
              f"full file, existing {existing}: stderr {p.stderr!r}")
        check(os.listdir(d) == (["map.svg"] if existing else []), f"full file: files left {os.listdir(d)}")
        if existing:
            with open(target, "rb") as f:
                check(f.read() == b"old map\n", "full file: the old file was changed")

    # Errors name the file and the reason.
    cases = [
        (os.path.join(d, "nowhere", "map.svg"), "No such file or directory"),
        (d, "Is a directory"),
    ]
    for path, reason in cases:
        p = run([plot, "-o", path, result, data])
        check(p.returncode == 1 and p.stderr.decode() == f"affimap-plot: cannot write {path}: {reason}\n",
              f"-o {path}: {p.returncode} {p.stderr!r}")
    if os.path.exists("/dev/full"):
        with open("/dev/full", "wb") as full:
            p = subprocess.run([plot, result, data], stdout=full, stderr=subprocess.PIPE)
        check(p.returncode == 1 and p.stderr == b"affimap-plot: cannot write standard output: "
              b"No space left on device\n", f"/dev/full: {p.returncode} {p.stderr!r}")
        p = run([plot, "-o", "/dev/full", result, data])
        check(p.returncode == 1 and p.stderr == b"affimap-plot: cannot write /dev/full: No space left on device\n",
              f"-o /dev/full: {p.returncode} {p.stderr!r}")


def main():
    affimap, plot, datadir, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    data = os.path.join(datadir, "odd-labels.dat")
    result = check_export(affimap, plot, data, work)
    check_output_file(plot, result, data, work)
    for f in failures:
        print("FAIL:", f)
    print("all checks passed" if not failures else f"{len(failures)} checks failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
