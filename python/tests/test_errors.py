"""Every refusal is an affimap.Error (a ValueError) carrying the command
line's message, and nothing is printed."""
import re
import threading

import numpy as np
import pytest

import affimap
from conftest import data_path, read_data, run, write_data

NAN, INF = float("nan"), float("inf")

# Data the command line refuses, as it refuses the same rows in a file.
# (name, mode, rows)
REFUSED = [
    ("row without spread", 1, [[1, 2, 3, 4], [1, 1, 1, 1], [4, 3, 2, 1.5]]),
    ("opposed rows", 1, [[1, 2], [2, 1]]),
    ("one item", 1, [[1, 2, 3]]),
    ("huge values", 1, [[1e200, 2, 3], [1, 2, 4], [3, 1, 2]]),
    ("not a count", 2, [[0, 1, -2], [1, 0, 3], [-2, 3, 0]]),
    ("not square", 2, [[0, 1, 2, 3], [1, 0, 3, 4], [2, 3, 0, 5]]),
    ("one count value", 2, [[0, 2, 2, 0], [2, 0, 1, 3], [2, 1, 0, 1], [0, 3, 1, 0]]),
]

MODES = {1: "correlation", 2: "square"}


def cli_message(binary, tmp_path, rows, labels, mode):
    """The command line's message for the rows in a file named as the module
    names array data."""
    write_data(tmp_path / "(memory)", rows, labels)
    p = run(binary, ["-m%d" % mode, "-d2", "(memory)"], cwd=tmp_path)
    assert p.returncode == 1
    assert p.stderr.endswith("\n") and p.stderr.count("\n") == 1, p.stderr
    return p.stderr[:-1]


@pytest.mark.parametrize("name,mode,rows", REFUSED, ids=[c[0] for c in REFUSED])
def test_refused_data_raise_the_command_lines_message(programs, tmp_path, capfd, name, mode, rows):
    binary, _ = programs
    labels = ["r%d" % i for i in range(len(rows))]
    expected = cli_message(binary, tmp_path, rows, labels, mode)
    capfd.readouterr()
    with pytest.raises(affimap.Error) as e:
        affimap.fit(np.array(rows, dtype=float), mode=MODES[mode], dim=2)
    # An array names its items by number only, where the file gives labels.
    assert str(e.value) == re.sub(r' "r\d+"', "", expected)
    assert isinstance(e.value, ValueError)
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("name,mode,rows", REFUSED, ids=[c[0] for c in REFUSED])
def test_refused_data_frames_name_their_labels(programs, tmp_path, name, mode, rows):
    pd = pytest.importorskip("pandas")
    binary, _ = programs
    labels = ["r%d" % i for i in range(len(rows))]
    expected = cli_message(binary, tmp_path, rows, labels, mode)
    with pytest.raises(affimap.Error) as e:
        affimap.fit(pd.DataFrame(rows, index=labels), mode=MODES[mode], dim=2)
    assert str(e.value) == expected


@pytest.mark.parametrize("value", [NAN, INF, -INF])
def test_a_value_that_is_not_finite_is_refused(capfd, value):
    # A data file cannot hold such a value (its reader refuses the text), so
    # there is no command-line message to compare with: the row is named.
    rows = np.array([[1, 2, 3], [2, value, 4], [3, 1, 2]], dtype=float)
    with pytest.raises(affimap.Error, match=r"^affimap: \(memory\):3: value 2 of item 1 is (nan|inf|-inf), not a "
                                            r"finite number, so its correlations are not finite numbers") as e:
        affimap.fit(rows, mode="correlation", dim=2)
    assert (e.value.file, e.value.line) == ("(memory)", 3)
    assert capfd.readouterr() == ("", "")


def test_warnings_are_the_command_lines(programs, tmp_path, recwarn):
    binary, _ = programs
    rows = [[1e17, 1e17 + 16, 1e17], [1, 2, 4], [3, 1, 2]]
    write_data(tmp_path / "(memory)", rows, ["a", "b", "c"])
    p = run(binary, ["-m1", "-d2", "-i5", "(memory)"], cwd=tmp_path)
    assert p.returncode == 0 and p.stderr.startswith("affimap: (memory):2: warning: ")
    affimap.fit(np.array(rows), mode="correlation", dim=2, max_steps=5)
    got = [str(w.message) for w in recwarn if w.category is affimap.AffimapWarning]
    assert got == [re.sub(r' "[abc]"', "", line) for line in p.stderr.splitlines()]


def test_the_error_names_the_data():
    with pytest.raises(affimap.Error, match=r"^affimap: \(memory\):3: item 1 has no spread") as e:
        affimap.fit(np.array([[1, 2, 3], [1, 1, 1], [3, 1, 2]]), mode="correlation", dim=2)
    assert e.value.file == "(memory)"


GOOD = np.array(read_data(data_path("corr10.txt"))[1])

# Arguments the module refuses: (keywords, the message's pattern).
BAD_ARGUMENTS = [
    (dict(mode="cosine"), r"^affimap: mode is 'cosine' \(expected one of 'correlation', 'square', 'affinities', "
                         r"'measurements', 'distances'\)$"),
    (dict(dim=-1), r"^affimap: dim is -1 \(expected a whole number from 0"),
    (dict(dim=2.5), r"^affimap: dim is 2.5"),
    (dict(exponent=3.0), r"^affimap: exponent is 3.0 \(expected None"),
    (dict(alpha=float("nan")), r"^affimap: alpha is nan \(expected a finite number\)$"),
    (dict(momentum="0.5"), r"^affimap: momentum is '0.5'"),
    (dict(max_steps=-1), r"^affimap: max_steps is -1"),
    (dict(settle=1.5), r"^affimap: settle is 1.5 \(expected a fraction between 0 and 1"),
    (dict(settle=1e-3, settle_window=0), r"^affimap: settle_window is 0"),
    (dict(climbs="never"), r"^affimap: climbs is 'never'"),
    (dict(second_phase=True), r"^affimap: second_phase needs mode \"square\"$"),
    (dict(callback=3), r"^affimap: callback is 3"),
    (dict(callback=print, callback_every=0), r"^affimap: callback_every is 0"),
    (dict(kernels="avx512"), r"^affimap: kernels \"avx512\" \(expected automatic, plain, sse2 or avx2\)$"),
    (dict(threads=-2), r"^affimap: threads is -2"),
    (dict(start=np.zeros((10, 3))), r"^affimap: the start layout must be an array of 10 rows of 2 co-ordinates$"),
    (dict(start=np.zeros((10, 2))), r"^affimap: the given start layout: items 0 and 1 \(lines 1 and 2\) start at "
                                    r"the same position"),
    (dict(start="/nonexistent/start.txt"), r"^affimap: /nonexistent/start.txt"),
    (dict(dim=3000000000), r"^affimap: dim is 3000000000"),
    # The core's refusal, without the command line's bare status line and in
    # the package's keywords.
    (dict(zeros="leave-out"), r'^affimap: zeros="leave-out" \(pairs of affinity 0 left out of the fit\) needs '
                              r'mode="square"$'),
]


@pytest.mark.parametrize("kwargs,pattern", BAD_ARGUMENTS, ids=[str(c[0])[:40] for c in BAD_ARGUMENTS])
def test_bad_arguments_raise(capfd, kwargs, pattern):
    kwargs = {"mode": "correlation", "dim": 2, **kwargs}
    with pytest.raises(affimap.Error, match=pattern):
        affimap.fit(GOOD, **kwargs)
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize("data,pattern", [
    (np.arange(5.0), r"^affimap: \(memory\): the data is a 1-dimensional array \(expected a 2-D array"),
    (np.zeros((2, 2, 2)), r"^affimap: \(memory\): the data is a 3-dimensional array"),
    ([["a", "b"], ["c", "d"]], r"^affimap: \(memory\): the data are not numbers"),
    (np.zeros((0, 3)), r"^affimap: \(memory\):1: N is 0, but at least 2 items are needed"),
])
def test_data_that_is_no_matrix_raises(data, pattern):
    with pytest.raises(affimap.Error, match=pattern):
        affimap.fit(data, mode="correlation")
    with pytest.raises(affimap.Error, match=pattern):
        affimap.affinities(data)


def test_an_exception_in_the_callback_ends_the_fit_and_propagates():
    seen = []

    def callback(step, force, aaa):
        seen.append(step)
        if step == 3:
            raise KeyError("stop here")

    with pytest.raises(KeyError, match="stop here"):
        affimap.fit(GOOD, mode="correlation", dim=2, callback=callback)
    assert seen == [1, 2, 3]
    # The module is still usable, on this thread and another.
    affimap.fit(GOOD, mode="correlation", dim=2, max_steps=5)
    t = threading.Thread(target=affimap.fit, args=(GOOD,), kwargs=dict(mode="correlation", max_steps=5))
    t.start()
    t.join()


def test_a_diverging_fit_raises():
    # A huge step size throws the layout off: the fit names the step.
    with pytest.raises(affimap.Error, match=r"^affimap: phase 1, step 2: the sum of distances is not a finite "):
        affimap.fit(GOOD, mode="correlation", dim=2, alpha=1e300)
    # Going on through climbs, the phase goes back instead.
    r = affimap.fit(GOOD, mode="correlation", dim=2, alpha=1e300, climbs="continue", method="step")
    assert r.ended == ["not finite"] and np.isfinite(r.coords).all()


def test_the_early_end_warning_is_the_command_lines_in_keywords(programs, recwarn):
    binary, _ = programs
    path = data_path("corr10.txt")
    p = run(binary, ["-m1", "-d2", "-a1e30", "--brief", path.name], cwd=path.parent)
    assert p.returncode == 0 and "warning: phase 1 ended after 1 step" in p.stderr
    affimap.fit(GOOD, mode="correlation", dim=2, alpha=1e30)
    got = [str(w.message) for w in recwarn if w.category is affimap.AffimapWarning]
    # The same warning, its remedy named by fit()'s keywords.
    want = [line.replace("corr10.txt", "(memory)").replace("--climbs=continue", 'climbs="continue"')
            .replace("a higher -d", "a higher dim") for line in p.stderr.splitlines()]
    assert got == want


@pytest.mark.parametrize("make, pattern", [
    (lambda X: affimap.fit(X + 1j, mode="correlation", dim=2), r"the data hold complex numbers"),
    (lambda X: affimap.fit(np.array([["2020-01-01", "2020-01-02", "2020-01-05"]] * 5, dtype="datetime64[D]"),
                           mode="correlation", dim=2), r"the data hold dates or times"),
    (lambda X: affimap.map(X, mode="correlation", high="x"), r"^affimap: high is 'x' \(expected a dict"),
    (lambda X: affimap.map(X, mode="correlation", kernels=None), r"^affimap: kernels None \(expected automatic"),
    (lambda X: affimap.fit(X, mode="correlation", dim=2, kernels=None), r"^affimap: kernels None \(expected"),
])
def test_python_inputs_refused_in_their_own_terms(make, pattern):
    X = np.random.default_rng(0).normal(size=(20, 5))
    with pytest.raises(affimap.Error, match=pattern):
        make(X)


def test_a_dataframes_nan_names_its_column():
    pd = pytest.importorskip("pandas")
    X = np.random.default_rng(0).normal(size=(20, 5))
    X[3, 2] = np.nan
    frame = pd.DataFrame(X, columns=list("abcde"), index=[f"s{i}" for i in range(20)])
    with pytest.raises(affimap.Error, match=r"row 3 \('s3'\), column 'c' is nan, not a finite number"):
        affimap.fit(frame, mode="correlation", dim=2)


def test_no_components_is_refused():
    X = np.random.default_rng(0).normal(size=(20, 5))
    with pytest.raises(ValueError, match=r"n_components is 0 \(expected a whole number of dimensions"):
        affimap.AffiMap(n_components=0).fit(X)


def test_hints_name_the_keywords():
    # A 2-D fit from a random start ends at its first climb, untangled: the
    # warning's remedy names fit()'s keywords, not the command line's flags.
    X = np.random.default_rng(1).normal(size=(40, 6))
    with pytest.warns(affimap.AffimapWarning) as w:
        affimap.fit(X, mode="correlation", dim=2)
    text = " ".join(str(x.message) for x in w)
    if "has not untangled" in text:
        assert 'climbs="continue"' in text and "--climbs" not in text


def test_identical_rows_are_left_out_as_at_distance_zero():
    # Two identical rows of measurements are at distance 0: their affinity is
    # infinite, not 0, and the warning says so.
    X = np.array([[1.0, 2, 3], [1, 2, 3], [3, 1, 2], [0, 5, 1], [2, 2, 0]])
    with pytest.warns(affimap.AffimapWarning) as w:
        r = affimap.fit(X, mode="measurements", dim=2)
    assert [str(x.message) for x in w] == [
        "affimap: warning: 1 of the 10 pairs is at distance 0 (the first: item 0 and item 1; identical rows, or a "
        "distance of 0): their affinity is infinite, so they are left out of the fit, and such items are placed by "
        "their affinities with the others"]
    assert np.isfinite(r.coords).all()
