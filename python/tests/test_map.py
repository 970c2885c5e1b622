"""affimap.map is two fits joined by the principal axes, each the bits of
affimap.fit with the route's rules; the estimator AffiMap in scikit-learn."""
import threading

import numpy as np
import pytest

import affimap
from conftest import bits, data_path, read_data

if not hasattr(affimap._core, "make_map"):
    pytest.skip("built without the map route", allow_module_level=True)

LABELS, DIGITS = read_data(data_path("digits500.txt"))
X = DIGITS[:150]
# The high fit's rules kept short, so that the test runs quickly.
HIGH = dict(settle=1e-3, settle_window=20)


def test_the_route_is_two_fits():
    m = affimap.map(X, mode="correlation", flat="force", via=5, high=HIGH)
    d = affimap.map_defaults()
    high = dict(d["high"], **HIGH)
    second = high.pop("second_phase")
    assert not second
    # The route's high fit runs the force steps.
    a = affimap.fit(X, mode="correlation", dim=5, **high)  # the accelerated fit, as the route's
    assert np.array_equal(bits(m.high_coords), bits(a.coords))
    assert (m.bbb, m.exponent_derived, m.exponent_from) == (a.bbb, True, "derived by rule")
    assert m.high.steps == a.steps and m.high.ended == a.ended
    final = dict(d["final"])
    final.pop("second_phase")
    b = affimap.fit(X, mode="correlation", dim=2, start=m.start, **final)
    assert np.array_equal(bits(m.coords), bits(b.coords))
    assert (m.final.aaa, m.final.correlation, m.final.steps) == (b.aaa, b.correlation, b.steps)
    assert m.coords.shape == (150, 2) and m.high_coords.shape == (150, 5)
    assert 0 < m.faithfulness <= 1 and m.faithfulness_k == 10


def test_the_start_is_the_first_layout_on_its_principal_axes():
    m = affimap.map(X, mode="correlation", via=5, high=HIGH)
    printed = np.array([[float("%f" % v) for v in row] for row in m.high_coords])
    centred = printed - printed.mean(axis=0)
    _, s, vt = np.linalg.svd(centred, full_matrices=False)
    axes = centred @ vt[:2].T
    for k in range(2):
        assert abs(np.corrcoef(axes[:, k], m.start[:, k])[0, 1]) > 1 - 1e-9
    assert m.start_share == pytest.approx((s[:2] ** 2).sum() / (s ** 2).sum(), rel=1e-6)


def test_two_maps_on_two_threads_are_two_maps_alone():
    kw = dict(mode="correlation", via=4, high=HIGH)
    alone = [affimap.map(X, **kw).coords, affimap.map(X[::-1], **kw).coords]
    got = [None, None]

    def work(i, data):
        got[i] = affimap.map(data, **kw).coords

    threads = [threading.Thread(target=work, args=(0, X)), threading.Thread(target=work, args=(1, X[::-1]))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(np.array_equal(bits(a), bits(b)) for a, b in zip(alone, got))


@pytest.mark.parametrize("kwargs,pattern", [
    (dict(via=1), r"^affimap: via is 1 \(expected a whole number from 2"),
    (dict(exponent=3), r"^affimap: exponent is 3"),
    (dict(high=dict(steps=5)), r"^affimap: high has 'steps'"),
    (dict(final=dict(climbs="sometimes")), r"^affimap: climbs is 'sometimes'"),
    (dict(high=dict(second_phase=True)), r"^affimap: second_phase needs mode \"square\"$"),
])
def test_map_refuses_bad_arguments(kwargs, pattern):
    with pytest.raises(affimap.Error, match=pattern):
        affimap.map(X, **{"mode": "correlation", **kwargs})


def test_map_refuses_what_fit_refuses():
    rows = np.array([[1, 2, 3], [1, 1, 1], [3, 1, 2], [2, 2, 1]], dtype=float)
    with pytest.raises(affimap.Error) as a:
        affimap.map(rows, mode="correlation")
    with pytest.raises(affimap.Error) as b:
        affimap.fit(rows, mode="correlation")
    assert str(a.value) == str(b.value)
    with pytest.raises(affimap.Error, match="a map needs at least 3 items"):
        affimap.map(X[:2], mode="correlation")


def test_the_estimator_gives_the_maps_layout():
    est = affimap.AffiMap(via=5, settle=1e-3)
    y = est.fit_transform(X)
    m = affimap.map(X, mode="correlation", via=5, high=dict(settle=1e-3), final=dict(settle=1e-3))
    assert np.array_equal(bits(y), bits(m.coords)) and est.embedding_ is y
    assert est.bbb_ == m.final.bbb and est.n_features_in_ == X.shape[1]
    # Other than 2 components, or via=None: one fit.
    three = affimap.AffiMap(n_components=3, max_steps=50).fit(X)
    assert np.array_equal(bits(three.embedding_), bits(affimap.fit(X, mode="correlation", dim=3, max_steps=50).coords))
    direct = affimap.AffiMap(via=None, max_steps=50).fit_transform(X)
    assert np.array_equal(bits(direct), bits(affimap.fit(X, mode="correlation", dim=2, max_steps=50).coords))


def test_the_estimators_parameters():
    est = affimap.AffiMap(via=6, random_state=3)
    p = est.get_params()
    assert p["via"] == 6 and p["random_state"] == 3 and p["n_components"] == 2
    assert est.set_params(via=4) is est and est.via == 4
    with pytest.raises(ValueError):
        est.set_params(colour="red")


def test_the_estimator_in_a_pipeline():
    pytest.importorskip("sklearn")
    from sklearn.base import clone
    from sklearn.pipeline import Pipeline
    from sklearn.preprocessing import StandardScaler

    pipe = Pipeline([("scale", StandardScaler()), ("map", affimap.AffiMap(via=5, settle=1e-3))])
    y = pipe.fit_transform(X)
    alone = affimap.AffiMap(via=5, settle=1e-3).fit_transform(StandardScaler().fit_transform(X))
    assert np.array_equal(bits(y), bits(alone))
    assert np.array_equal(bits(pipe.named_steps["map"].embedding_), bits(y))
    pipe.set_params(map__via=4)
    copy = clone(pipe)
    assert copy.named_steps["map"].via == 4 and not hasattr(copy.named_steps["map"], "embedding_")
    assert repr(affimap.AffiMap(via=4)) == "AffiMap(via=4)"


def test_a_data_frame_maps_with_its_labels():
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame(X, index=LABELS[:150])
    m = affimap.map(frame, mode="correlation", via=4, high=HIGH)
    assert m.labels == LABELS[:150]
    assert np.array_equal(bits(m.coords), bits(affimap.map(X, mode="correlation", via=4, high=HIGH).coords))


def test_the_estimator_without_scikit_learn():
    import subprocess
    import sys
    code = (
        "import sys; sys.modules['sklearn'] = None\n"
        "import numpy as np, affimap\n"
        "e = affimap.AffiMap(via=None, max_steps=20).set_params(random_state=2)\n"
        "assert e.get_params()['random_state'] == 2 and e.get_params()['max_steps'] == 20\n"
        "assert e.fit_transform(np.random.default_rng(1).normal(size=(12, 5))).shape == (12, 2)\n"
        "assert 'sklearn' not in str(type(e).__mro__)\n"
    )
    subprocess.run([sys.executable, "-c", code], check=True)


def test_the_map_is_the_command_lines_route(programs, tmp_path):
    """affimap at via dimensions, affimap-plot --format=coords, affimap in 2
    dimensions from that start: the map's layout, to the bit."""
    import os
    from conftest import c_lines, c_lines_of, hex_rows, run, write_data
    binary, exact = programs
    plot = os.path.join(os.path.dirname(binary), "affimap-plot")
    if not os.access(plot, os.X_OK):
        pytest.skip("affimap-plot is not built")
    write_data(tmp_path / "d.txt", X, LABELS[:150])
    # High rules the command line can state: a climbing step ends the phase.
    high = dict(max_steps=300, climbs="end", settle=1e-3, settle_window=20)
    m = affimap.map(X, mode="correlation", flat="force", via=5, high=high)
    p = run(binary, ["-m1", "-d5", "-i300", "--settle=1e-3,20", "d.txt"], cwd=tmp_path)
    assert p.returncode == 0, p.stderr
    (tmp_path / "high.out").write_text(p.stdout)
    assert c_lines(p.stdout) == c_lines_of(m.high_coords)
    p = run(plot, ["--format=coords", "-o", "start.txt", "high.out", "d.txt"], cwd=tmp_path)
    assert p.returncode == 0, p.stderr
    final = ["-m1", "-d2", "-c", "start.txt", "--brief"]
    cli = run(binary, final + ["d.txt"], cwd=tmp_path)
    ref = run(exact, final[:-1] + ["d.txt"], cwd=tmp_path)
    assert cli.returncode == 0 and ref.returncode == 0, cli.stderr + ref.stderr
    assert c_lines(cli.stdout) == c_lines(ref.stdout) == c_lines_of(m.coords)
    assert np.array_equal(bits(m.coords), bits(hex_rows(ref.stdout)))


def test_pairs_of_affinity_zero_are_left_out_by_map_and_refused_by_fit_unless_told():
    # Ten items' counts with seven pairs of affinity 0.  map() leaves them
    # out of both fits, as affimap-map does; fit() refuses them, as affimap
    # does, unless zeros="leave-out", and then its warning is affimap's.
    pd = pytest.importorskip("pandas")
    labels, rows = read_data(data_path("square10zeros.txt"))
    counts = pd.DataFrame(rows, index=labels)
    with pytest.warns(affimap.AffimapWarning) as w:
        m = affimap.map(counts, mode="square", via=5)
    assert m.left_out_pairs == 7
    assert str(w[0].message) == ('affimap: zeros="leave-out": 7 of the 45 pairs have affinity 0 and are left out of '
                                 'both fits; item 6 "eta" loses the most, 4 of its 9 pairs')
    with pytest.raises(affimap.Error, match='zeros="leave-out" leaves them out of the fit$'):
        affimap.map(counts, mode="square", via=5, zeros="refuse")
    with pytest.raises(affimap.Error, match='zeros="leave-out" leaves them out of the fit$') as e:
        affimap.fit(counts, mode="square", dim=5)
    assert e.value.file == "(memory)" and e.value.item >= 0
    with pytest.raises(affimap.Error, match=r"^affimap: zeros is 'none' \(expected"):
        affimap.map(counts, mode="square", zeros="none")
    d = affimap.map_defaults()
    with pytest.warns(affimap.AffimapWarning) as w:
        a = affimap.fit(counts, mode="square", dim=5, zeros="leave-out", **d["high"])
    assert np.array_equal(bits(m.high_coords), bits(a.coords))
    cli = (data_path("square10zeros.txt").parents[1] / "e2e/cases/run-square-leave-out-zeros/stderr").read_text()
    # The command line's warning, in the package's keywords.
    assert str(w[0].message) + "\n" == cli.replace("--zeros=leave-out", 'zeros="leave-out"')


def test_the_default_map_starts_from_the_classical_scaling():
    """No first fit: the correlation, then the neighbourhoods; the same bits
    on one thread and on several, and a map that keeps the digits apart."""
    m = affimap.map(X, mode="correlation", threads=1)
    assert m.high is None and m.high_coords is None and m.flat == "neighbours"
    assert m.final.correlation < -0.5 and m.final.bbb > 0 and sum(m.passes) > 0
    assert np.array_equal(bits(m.coords), bits(affimap.map(X, mode="correlation", threads=3).coords))
    c = affimap.map(X, mode="correlation", flat="correlation")
    assert c.passes[1] == 0 and c.final.correlation <= m.correlation_first + 1e-12


@pytest.mark.parametrize("kwargs, pattern", [
    (dict(flat="tsne"), r"^affimap: flat is 'tsne' \(expected one of 'neighbours', 'correlation', 'force'\)$"),
    (dict(corr_weight=-1), r"^affimap: corr_weight is -1 \(expected a number from 0 to 1000000\)$"),
    (dict(scale="none"), r"^affimap: scale=\"none\" \(columns in raw units\) needs mode \"measurements\"$"),
])
def test_bad_map_arguments_raise(kwargs, pattern):
    with pytest.raises(affimap.Error, match=pattern):
        affimap.map(X[:20], mode="correlation", **kwargs)


def test_measurements_with_identical_rows():
    """Rows of measurements, two of them identical: drawn at one place."""
    rows = np.vstack([X[:30], X[4:5]])
    with pytest.warns(affimap.AffimapWarning, match="1 of the 465 pairs is at distance 0"):
        m = affimap.map(rows, mode="measurements")
    assert m.duplicates == 1 and m.same_as[30] == 4
    assert np.array_equal(m.coords[30], m.coords[4]) and np.isfinite(m.coords).all()
