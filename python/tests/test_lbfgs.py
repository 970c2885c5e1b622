"""The accelerated fit from Python: the default of a fit through climbs,
the command line's --fit=lbfgs, the same bits on any thread count, and the
force steps' correlation in a fraction of their passes."""
import re

import numpy as np
import pytest

import affimap
from conftest import data_path, run


def clustered(n=90, items=8, groups=3, seed=5):
    g = np.random.default_rng(seed)
    centres = g.random((groups, items))
    return centres[np.arange(n) % groups] + 0.6 * g.random((n, items))


def test_continue_fits_with_lbfgs_by_default():
    X = clustered()
    default = affimap.fit(X, mode="correlation", dim=5, climbs="continue")
    lbfgs = affimap.fit(X, mode="correlation", dim=5, method="lbfgs")
    step = affimap.fit(X, mode="correlation", dim=5, climbs="continue", method="step")
    assert np.array_equal(default.coords, lbfgs.coords)
    assert default.ended == ["settled"]
    # As good a fit (the steps stop a little short of the optimum, which
    # may lie either way), in a fraction of the passes.
    assert lbfgs.correlation < step.correlation + 0.002
    assert 4 * lbfgs.steps[0] <= step.steps[0]


def test_end_keeps_the_force_steps():
    X = clustered()
    assert np.array_equal(affimap.fit(X, mode="correlation", dim=5).coords,
                          affimap.fit(X, mode="correlation", dim=5, method="step").coords)


def test_same_bits_on_any_thread_count():
    X = clustered(n=160)
    one = affimap.fit(X, mode="correlation", dim=10, method="lbfgs", threads=1)
    for threads in (2, 3):
        r = affimap.fit(X, mode="correlation", dim=10, method="lbfgs", threads=threads)
        assert np.array_equal(r.coords, one.coords) and r.steps == one.steps


def test_the_command_lines_fit(programs):
    binary, _ = programs
    path = data_path("corr10.txt")
    p = run(binary, ["-m1", "-d3", "--fit=lbfgs", "--brief", path.name], cwd=path.parent)
    assert p.returncode == 0
    rows = [l.split(":", 1)[1].split() for l in p.stdout.splitlines() if l.startswith("C ")]
    printed = np.array(rows, dtype=float)
    values = np.loadtxt(path, skiprows=1, usecols=range(1, 7))
    r = affimap.fit(values, mode="correlation", dim=3, method="lbfgs")
    assert np.array_equal(np.round(r.coords, 6) + 0.0, printed + 0.0)
    assert f"correlation {r.correlation:f}" in p.stdout


def test_callback_sees_each_refresh():
    seen = []
    affimap.fit(clustered(), mode="correlation", dim=5, method="lbfgs",
                callback=lambda step, force, aaa: seen.append(step))
    assert seen == list(range(1, len(seen) + 1)) and len(seen) > 1


def test_a_method_that_is_not_one():
    with pytest.raises(affimap.Error, match=r"^affimap: method is 'newton' \(expected \"step\", \"lbfgs\" or None\)"):
        affimap.fit(clustered(), mode="correlation", method="newton")
