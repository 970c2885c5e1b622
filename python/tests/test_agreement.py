"""affimap.fit on an array gives, double for double, the layout that the
affimap command line computes for the same data in a file.

The command line's report shows six decimals, so the comparison is made in
two links, both exact:
  * affimap_exact runs the library's calls as the command line makes them
    (its options, through the same parser) and prints the layout as hex
    floats, and its "C" block, printed by the report's own formatting,
    equals affimap's byte for byte;
  * the module's array equals affimap_exact's hex floats bit for bit, and
    formatted as the report formats it, equals affimap's "C" block.
"""
import numpy as np
import pytest

import affimap
from conftest import bits, c_lines, c_lines_of, data_path, hex_rows, read_data, run

# (data file, the command line's options, the same as fit()'s keywords)
CASES = [
    ("corr10.txt", "-m1 -d2 -i30", dict(mode="correlation", dim=2, max_steps=30)),
    ("corr10.txt", "-m1", dict(mode="correlation", dim=0)),
    ("corr10.txt", "-m1 -d3 -i200 -b4 -r7 -s0.5 -a0.05",
     dict(mode="correlation", dim=3, max_steps=200, exponent=4.0, seed=7, momentum=0.5, alpha=0.05)),
    ("corr10.txt", "-m1 -d2 --settle=1e-2,5", dict(mode="correlation", dim=2, settle=1e-2, settle_window=5)),
    ("corr10.txt", "-m1 -d3 -c corr10.coords", dict(mode="correlation", dim=3, start="corr10.coords")),
    # Through climbs without settle: settles at 1e-4 over 100 steps, as the
    # command line does (448 steps rather than the 50000 of the limit).
    ("corr10.txt", "-m1 -d2 --climbs=continue", dict(mode="correlation", dim=2, climbs="continue", method="step")),
    ("corr10.txt", "-m1 -d2 -i300 --climbs=continue", dict(mode="correlation", dim=2, max_steps=300,
                                                            climbs="continue", method="step")),
    ("corr10.txt", "-m1 -d2 -a1e30 --climbs=continue", dict(mode="correlation", dim=2, alpha=1e30,
                                                             climbs="continue", method="step")),
    ("corr10.txt", "-m1 -d2 -a1e300 --climbs=continue", dict(mode="correlation", dim=2, alpha=1e300,
                                                              climbs="continue", method="step")),
    ("square8.txt", "-m2 -d2 -i50 -g -s0.3", dict(mode="square", dim=2, max_steps=50, second_phase=True,
                                                    momentum=0.3)),
    ("square12.txt", "-m2 -d3 -b4", dict(mode="square", dim=3, exponent=4.0)),
    ("digits500.txt", "-m1 -d10 -i200", dict(mode="correlation", dim=10, max_steps=200)),
]


@pytest.mark.parametrize("name,options,kwargs", CASES, ids=[f"{c[0]} {c[1]}" for c in CASES])
def test_fit_gives_the_command_lines_layout(programs, name, options, kwargs):
    binary, exact = programs
    path = data_path(name)
    args = options.split() + ["--brief", path.name]
    cli = run(binary, args, cwd=path.parent)
    ref = run(exact, args[:-2] + [path.name], cwd=path.parent)
    assert cli.returncode == 0 and ref.returncode == 0, cli.stderr + ref.stderr
    # The library's calls print the command line's layout.
    assert c_lines(cli.stdout) and c_lines(ref.stdout) == c_lines(cli.stdout)

    labels, values = read_data(path)
    kwargs = dict(kwargs)
    if "start" in kwargs:
        kwargs["start"] = str(path.parent / kwargs["start"])
    r = affimap.fit(values, **kwargs)
    # Bit for bit the library's layout, and the command line's at six decimals.
    assert np.array_equal(bits(r.coords), bits(hex_rows(ref.stdout)))
    assert c_lines_of(r.coords) == c_lines(cli.stdout)
    model = [line for line in ref.stdout.splitlines() if line.startswith("aaa ")][0].split()
    assert bits([r.aaa, r.bbb, r.correlation]).tolist() == bits([float.fromhex(model[i]) for i in (1, 3, 5)]).tolist()
    # The report's model line.
    aaa_line = [line for line in cli.stdout.splitlines() if line.startswith("aaa: ")][0]
    assert aaa_line == "aaa: %f (%f), bbb: %f, correlation %f" % (r.aaa, r.exp_aaa, r.bbb, r.correlation)


def test_a_start_layout_as_an_array_is_the_co_ordinates_file():
    labels, values = read_data(data_path("corr10.txt"))
    coords_file = data_path("corr10.coords")
    start = np.loadtxt(coords_file)
    a = affimap.fit(values, mode="correlation", dim=3, start=start)
    b = affimap.fit(values, mode="correlation", dim=3, start=str(coords_file))
    assert np.array_equal(bits(a.coords), bits(b.coords))


def test_affinities_are_the_command_lines_matrices(programs):
    binary, _ = programs
    for name, mode in (("corr10.txt", "correlation"), ("square8.txt", "square")):
        path = data_path(name)
        cli = run(binary, ["-m%d" % (1 if mode == "correlation" else 2), "-d2", "-i1", path.name], cwd=path.parent)
        lines = cli.stdout.splitlines()
        labels, values = read_data(path)
        raw, processed = affimap.affinities(values, mode)
        n = len(values)
        for title, m in (("Raw affinities", raw), ("Processed affinities", processed)):
            at = lines.index(title)
            assert lines[at + 1:at + 1 + n] == ["".join("%7.3f " % v for v in row) for row in m]
        r = affimap.fit(values, mode=mode, dim=2, max_steps=1)
        assert np.array_equal(bits(r.raw_affinities), bits(raw))
        assert np.array_equal(bits(r.affinities), bits(processed))
