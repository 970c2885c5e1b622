"""The map from Python: MapResult.svg() is affimap-map's SVG for the same
data and drawing options, save() writes it as SVG or PNG, and a notebook
that shows a result shows the labelled map."""
import os
import pathlib
import subprocess
import xml.etree.ElementTree as ET

import numpy as np
import pytest

import affimap

from conftest import BINARY, SOURCE, data_path, read_data

MAP = str(pathlib.Path(BINARY).parent / "affimap-map")
NS = "{http://www.w3.org/2000/svg}"
WORDS = data_path("gpl3-words.txt")
DIGITS = data_path("digits500.txt")


def words():
    labels, values = read_data(WORDS)
    import pandas as pd
    return pd.DataFrame(values, index=labels)


@pytest.fixture(scope="module")
def word_map():
    return affimap.map(words(), mode="square")


def program_map(*options, data=WORDS, output="-"):
    run = subprocess.run([MAP, "-m2", *options, "-o", output, str(data)], capture_output=True, check=True)
    return run.stdout


def notebook_cell(source, namespace):
    """What a notebook shows for a cell: the value of its last expression,
    drawn by the richest of its _repr_*_ methods that the notebook knows
    (here _repr_svg_), as IPython's display formatter does."""
    *body, last = source.strip().split("\n")
    exec("\n".join(body), namespace)
    value = eval(last, namespace)
    shown = getattr(value, "_repr_svg_", None)
    return shown() if shown else repr(value)


def test_notebook_shows_the_labelled_map():
    labels, _ = read_data(WORDS)
    svg = notebook_cell(f"""
import affimap, pandas as pd
from conftest import read_data
labels, values = read_data({str(WORDS)!r})
m = affimap.map(pd.DataFrame(values, index=labels), mode="square")
m
""", {})
    root = ET.fromstring(svg)
    assert root.tag == NS + "svg"
    assert root.find(NS + "title").text == "affimap: 30 items"
    items = root.find(f"{NS}g[@id='items']")
    points = items.findall(f"{NS}g")
    assert len(points) == 30
    # Every point has its label as a hover title, and the words are written
    # on the map: with 30 items, every one of them.
    for i, g in enumerate(points):
        assert g.find(NS + "title").text.startswith(f"{labels[i]} (item {i})")
    written = [t.text for t in items.iter(NS + "text")]
    assert sorted(written) == sorted(labels)
    assert "labels:" not in svg  # the caption counts labels only when some are left out


def test_svg_is_affimap_maps_map(word_map):
    title = f"affimap: {WORDS}"
    assert word_map.svg(title=title).encode() == program_map()
    options = dict(title="GPL words", lines=12, labels="all", width=900)
    assert word_map.svg(**options).encode() == program_map("-t", "GPL words", "-l", "12", "--labels=all", "-w", "900")


def test_groups_as_affimap_map_draws_them():
    labels, values = read_data(DIGITS)
    import pandas as pd
    m = affimap.map(pd.DataFrame(values, index=labels), mode="correlation")
    program = subprocess.run([MAP, "-m1", r"--group-by=^d(\d)", str(DIGITS)], capture_output=True,
                             check=True).stdout
    assert m.svg(title=f"affimap: {DIGITS}", group_by=r"^d(\d)").encode() == program
    by_list = m.svg(title=f"affimap: {DIGITS}", groups=[label[1] for label in labels])
    assert by_list.encode() == program
    legend = ET.fromstring(by_list).find(f"{NS}g[@id='legend']")
    assert [t.text for t in legend.iter(NS + "text")][:3] == ["0 (51)", "1 (52)", "2 (50)"]


def test_save_svg_and_png(word_map, tmp_path):
    word_map.save(tmp_path / "map.svg", lines=5)
    assert (tmp_path / "map.svg").read_text() == word_map.svg(lines=5)
    word_map.save(tmp_path / "map.png", title=f"affimap: {WORDS}")
    png = (tmp_path / "map.png").read_bytes()
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    # The program's PNG of the same map, drawn by the same renderer.
    program_map(output=str(tmp_path / "program.png"))
    assert png == (tmp_path / "program.png").read_bytes()
    word_map.save(tmp_path / "big.PNG", dpi=192)
    width, height = int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")
    big = (tmp_path / "big.PNG").read_bytes()
    assert (int.from_bytes(big[16:20], "big"), int.from_bytes(big[20:24], "big")) == (2 * width, 2 * height)
    word_map.save(tmp_path / "map.html", title=f"affimap: {WORDS}", lines=4)
    program_map("-l", "4", output=str(tmp_path / "program.html"))
    assert (tmp_path / "map.html").read_bytes() == (tmp_path / "program.html").read_bytes()
    assert sorted(os.listdir(tmp_path)) == ["big.PNG", "map.html", "map.png", "map.svg", "program.html",
                                            "program.png"]  # no temporary left


@pytest.mark.parametrize("call, message", [
    (lambda m, p: m.save(p / "map.pdf"), "the map is saved as SVG (.svg), PNG (.png) or a web page (.html), which a .pdf file"),
    (lambda m, p: m.save(p / "map.html", dpi=100), "dpi sets the resolution of a PNG picture"),
    (lambda m, p: m.save(p / "map"), "which a name without extension file would misname"),
    (lambda m, p: m.save(p / "map.svg", dpi=200), "dpi sets the resolution of a PNG picture"),
    (lambda m, p: m.png(dpi=5000), "dpi is 5000 (expected a whole number from 24 to 1200)"),
    (lambda m, p: m.svg(width=100), "width is 100 (expected a whole number from 240 to 20000)"),
    (lambda m, p: m.svg(lines=-1), "lines is -1"),
    (lambda m, p: m.svg(labels="some"), "labels is 'some' (expected one of 'auto', 'all', 'none')"),
    (lambda m, p: m.svg(groups=["a"] * 3), "groups names 3 groups for 30 items"),
    (lambda m, p: m.svg(groups=["a"] * 30, group_by="(.)"), "groups and group_by cannot both be given"),
    (lambda m, p: m.svg(group_by="^x(.)"), "label 'license' of item 0 does not match --group-by '^x(.)'"),
    (lambda m, p: m.svg(group_by="[a-z]"), "has no capture group"),
])
def test_bad_drawing_options(word_map, tmp_path, call, message):
    with pytest.raises(affimap.Error, match=None) as e:
        call(word_map, tmp_path)
    assert message in str(e.value)
    assert not list(tmp_path.iterdir())  # nothing written


@pytest.mark.filterwarnings("ignore::affimap.AffimapWarning")
def test_fit_draws_its_layout():
    labels, values = read_data(WORDS)
    import pandas as pd
    fit3 = affimap.fit(pd.DataFrame(values, index=labels), mode="square", dim=3, second_phase=True)
    root = ET.fromstring(fit3._repr_svg_())
    caption = " ".join(t.text for t in root.iter(NS + "text") if t.get("fill") == "#777777")
    assert "principal axes 1 and 2" in caption
    assert len(root.find(f"{NS}g[@id='items']").findall(f"{NS}g")) == 30
    fit1 = affimap.fit(values, mode="square", dim=1, second_phase=True)
    with pytest.raises(affimap.Error, match="fit in 2 or more"):
        fit1.svg()


def test_the_readme_drawing_example(tmp_path):
    import re
    import sys
    text = (SOURCE / "README.md").read_text()
    section = text[text.index("## From Python"):]
    code = [c for c in re.findall(r"```python\n(.*?)```", section, re.S) if "m.save(" in c][0]
    (tmp_path / "examples").symlink_to(SOURCE / "examples")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(affimap.__file__)))
    subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=env, check=True)
    png = (tmp_path / "digits.png").read_bytes()
    assert png.startswith(b"\x89PNG") and int.from_bytes(png[16:20], "big") == 1440


def test_plot_draws_onto_matplotlib_axes():
    """affimap.plot: the points by group with a counting legend, the labels
    of a small map, lines between the strongest pairs, equal scales."""
    matplotlib = pytest.importorskip("matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    rows = np.array([[np.sin(0.7 * k + (i % 3) * 2.0 + 0.05 * i) for k in range(8)] for i in range(12)])
    m = affimap.map(rows, mode="correlation")
    fig, ax = plt.subplots()
    groups = ["g%d" % (i % 3) for i in range(12)]
    assert affimap.plot(m, ax=ax, groups=groups, lines=4) is ax
    assert [t.get_text() for t in ax.get_legend().get_texts()] == ["g0 (4)", "g1 (4)", "g2 (4)"]
    assert len(ax.texts) == 12 and len(ax.lines) == 4
    assert ax.get_aspect() == 1.0
    plt.close(fig)
    with pytest.raises(affimap.Error, match="groups names 2 groups for 12 items"):
        affimap.plot(m, groups=["a", "b"])


def test_plot_draws_a_fit_on_its_principal_axes():
    """A layout of more than 2 dimensions is drawn as svg() draws it: on its
    two principal axes, whatever its orientation (the picture of a rotated or
    reflected layout is the same), and a 2-D layout as it is."""
    from affimap._draw import _flat
    rng = np.random.default_rng(3)
    layout = rng.normal(size=(20, 4)) * [5.0, 2.0, 0.5, 0.1]
    x, y = _flat(layout)
    assert np.var(x) > np.var(y) > np.var(layout[:, 2])
    q, _ = np.linalg.qr(rng.normal(size=(4, 4)))
    for turned in (layout @ q, -layout + 7.0):
        tx, ty = _flat(turned)
        np.testing.assert_allclose(tx, x, atol=1e-9)
        np.testing.assert_allclose(ty, y, atol=1e-9)
    flat = rng.normal(size=(6, 2))
    fx, fy = _flat(flat)
    assert (fx == flat[:, 0]).all() and (fy == flat[:, 1]).all()
