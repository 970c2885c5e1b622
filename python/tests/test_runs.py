"""Fits share nothing: one after the other or side by side on Python
threads, each gives the bits of a run of its own; progress goes to
standard error only when asked for; DataFrame labels."""
import subprocess
import sys
import threading

import numpy as np
import pytest

import affimap
from conftest import BINARY, bits, data_path, read_data, run

DIGITS = read_data(data_path("digits500.txt"))[1]
SQUARE = read_data(data_path("square12.txt"))[1]

# Two different fits, each big enough that its steps share out among threads.
FITS = {
    "digits": (DIGITS, dict(mode="correlation", dim=10, max_steps=100)),
    "square": (SQUARE, dict(mode="square", dim=3, seed=3, second_phase=True)),
}


def alone(name):
    """The layout's bytes from a fit in a process of its own."""
    code = (
        "import sys, numpy as np, affimap\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "from test_runs import FITS\n"
        "data, kw = FITS[sys.argv[2]]\n"
        "sys.stdout.buffer.write(affimap.fit(data, **kw).coords.tobytes())\n"
    )
    here = str(data_path("corr10.txt").parents[2] / "python" / "tests")
    p = subprocess.run([sys.executable, "-c", code, here, name], capture_output=True, check=True)
    return p.stdout


@pytest.fixture(scope="module")
def separate():
    return {name: alone(name) for name in FITS}


def fit(name, **extra):
    data, kw = FITS[name]
    return affimap.fit(data, **kw, **extra).coords.tobytes()


def test_two_fits_one_after_the_other(separate):
    assert fit("digits") == separate["digits"]
    assert fit("square") == separate["square"]
    assert fit("digits") == separate["digits"]


@pytest.mark.parametrize("threads", [0, 1, 2])
def test_two_fits_on_two_threads(separate, threads):
    got = {}

    def work(name):
        got[name] = fit(name, threads=threads)

    workers = [threading.Thread(target=work, args=(name,)) for name in FITS]
    for t in workers:
        t.start()
    for t in workers:
        t.join()
    assert got == separate


def test_the_fit_releases_the_gil():
    # While one thread fits, another keeps running Python.
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)
            done.wait(0.001)

    t = threading.Thread(target=count)
    t.start()
    before = len(ticks)
    affimap.fit(DIGITS, mode="correlation", dim=10, max_steps=300)
    during = len(ticks) - before
    done.set()
    t.join()
    assert during > 5


def test_kernels_and_threads_change_no_bit(separate):
    for kernels in ("plain", "sse2", "avx2"):
        try:
            got = fit("digits", kernels=kernels, threads=3)
        except affimap.Error as e:
            assert "do not run on this processor" in str(e)
            continue
        assert got == separate["digits"], kernels


def cli_progress(path, options):
    """The command line's lines from the exponent through the model line."""
    p = run(BINARY, options + ["--brief", path.name], cwd=path.parent)
    lines = p.stdout.splitlines()
    first = next(i for i, line in enumerate(lines) if line.startswith("Scaling"))
    last = next(i for i, line in enumerate(lines) if line.startswith("aaa: "))
    return lines[first:last + 1]


@pytest.mark.parametrize("name,options,kwargs", [
    ("corr10.txt", ["-m1", "-d2", "-i40"], dict(mode="correlation", dim=2, max_steps=40)),
    ("corr10.txt", ["-m1", "-d2", "--settle=1e-2,5"], dict(mode="correlation", dim=2, settle=1e-2, settle_window=5)),
    ("square8.txt", ["-m2", "-d2", "-g", "-b4"], dict(mode="square", dim=2, second_phase=True, exponent=4.0)),
    ("corr10.txt", ["-m1", "-d2", "-a1e30", "--climbs=continue"], dict(mode="correlation", dim=2, alpha=1e30,
                                                                       climbs="continue", method="step")),
    ("corr10.txt", ["-m1", "-d2", "-a1e300", "--climbs=continue"], dict(mode="correlation", dim=2, alpha=1e300,
                                                                        climbs="continue", method="step")),
])
def test_verbose_prints_the_command_lines_progress_to_stderr(programs, capfd, name, options, kwargs):
    path = data_path(name)
    expected = cli_progress(path, options)
    capfd.readouterr()
    affimap.fit(read_data(path)[1], verbose=True, **kwargs)
    out, err = capfd.readouterr()
    assert out == ""
    assert err.splitlines() == expected


def test_silent_by_default(capfd):
    affimap.fit(read_data(data_path("corr10.txt"))[1], mode="correlation", dim=2)
    affimap.affinities(DIGITS[:50])
    assert capfd.readouterr() == ("", "")


def test_the_callback_every_k_steps(programs):
    path = data_path("corr10.txt")
    lines = [line.split() for line in cli_progress(path, ["-m1", "-d2", "-i40"]) if line.startswith("I")]
    calls = []
    r = affimap.fit(read_data(path)[1], mode="correlation", dim=2, max_steps=40,
                    callback=lambda *a: calls.append(a), callback_every=7)
    assert [c[0] for c in calls] == [7, 14, 21, 28, 35]
    # (step, force, aaa) as the step's line shows them.
    for step, force, aaa in calls:
        assert lines[step - 1][4:6] == ["%e" % force, "%e" % aaa]
    assert r.steps == [40] and r.ended == ["iterations"]


def test_data_frame_labels():
    pd = pytest.importorskip("pandas")
    labels, values = read_data(data_path("corr10.txt"))
    frame = pd.DataFrame(values, index=labels, columns=[f"v{k}" for k in range(values.shape[1])])
    a = affimap.fit(frame, mode="correlation", dim=2)
    b = affimap.fit(values, mode="correlation", dim=2)
    assert a.labels == labels and b.labels is None
    assert np.array_equal(bits(a.coords), bits(b.coords))
    # Any index: its values as text.
    c = affimap.fit(frame.set_axis(range(100, 110)), mode="correlation", dim=2)
    assert c.labels == [str(i) for i in range(100, 110)]


def test_the_result_holds_the_run():
    path = data_path("square8.txt")
    r = affimap.fit(read_data(path)[1], mode="square", dim=2, max_steps=50, second_phase=True, momentum=0.3)
    assert r.coords.shape == (8, 2) and r.distances.shape == (8, 8)
    assert r.raw_affinities.shape == (8, 8) and r.affinities.shape == (8, 8)
    assert r.steps == [37, 4] and r.ended == ["climbed", "climbed"]
    assert r.exponent_derived and r.exp_aaa == np.exp(r.aaa)
    assert np.allclose(np.mean(r.coords, axis=0), 0)


def test_the_exponent_keyword_is_one_rule():
    # fit(): None and -1 derive the exponent, 4 fixes it, as -b-1 and -b4.
    labels, values = read_data(data_path("corr10.txt"))
    none, derived, fixed = (affimap.fit(values, mode="correlation", dim=2, max_steps=40, exponent=e)
                            for e in (None, -1, 4.0))
    assert none.exponent_derived and derived.exponent_derived and not fixed.exponent_derived
    assert np.array_equal(bits(none.coords), bits(derived.coords))
    assert fixed.bbb == 4.0
