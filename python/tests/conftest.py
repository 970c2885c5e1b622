"""Shared helpers of the Python module's tests: the programs they compare
with, and the data files in the project's format."""
import os
import pathlib
import subprocess

import numpy as np
import pytest

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = pathlib.Path(os.environ.get("AFFIMAP_SOURCE_DIR", HERE.parent.parent))
BUILD = SOURCE / "build"
BINARY = os.environ.get("AFFIMAP_BINARY", str(BUILD / "affimap"))
EXACT = os.environ.get("AFFIMAP_EXACT", str(BUILD / "python" / "affimap_exact"))


def data_path(name):
    """A bundled data file: tests/data/NAME or examples/NAME."""
    for d in ("tests/data", "examples"):
        p = SOURCE / d / name
        if p.exists():
            return p
    raise FileNotFoundError(name)


def read_data(path):
    """(labels, values) of a data file: "N items", then a labelled row per item."""
    lines = pathlib.Path(path).read_text().split("\n")
    n, items = (int(x) for x in lines[0].split())
    labels, rows = [], []
    for line in lines[1:1 + n]:
        fields = line.split()
        labels.append(fields[0])
        rows.append([float(x) for x in fields[1:1 + items]])
    return labels, np.array(rows, dtype=np.float64)


def write_data(path, values, labels):
    with open(path, "w") as f:
        f.write(f"{len(values)} {len(values[0]) if len(values) else 0}\n")
        for label, row in zip(labels, values):
            f.write(label + " " + " ".join(repr(float(v)) for v in row) + "\n")


def run(program, args, cwd=None):
    return subprocess.run([program, *args], capture_output=True, text=True, cwd=cwd)


def c_lines(stdout):
    """The report's layout block, its "C" lines."""
    return [line for line in stdout.splitlines() if line.startswith("C ")]


def c_lines_of(coords):
    """coords formatted as the report's "C" block is (%2d, then %f and a space each)."""
    return ["C %2d:" % i + "".join("%f " % v for v in row) for i, row in enumerate(coords)]


def hex_rows(stdout):
    """The exact layout affimap_exact prints: its "X i: 0x..." lines."""
    rows = [line.split(":", 1)[1].split() for line in stdout.splitlines() if line.startswith("X ")]
    return np.array([[float.fromhex(x) for x in row] for row in rows], dtype=np.float64)


def bits(a):
    return np.ascontiguousarray(a, dtype=np.float64).view(np.uint64)


@pytest.fixture(scope="session")
def programs():
    for p in (BINARY, EXACT):
        if not os.access(p, os.X_OK):
            pytest.skip(f"{p} is not built")
    return BINARY, EXACT
