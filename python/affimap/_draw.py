"""The map of a result as the command line draws it: SVG, PNG, and the
notebook's picture of a result."""

import numbers as _numbers
import os as _os
import tempfile as _tempfile

import numpy as _np

from . import _core
from ._core import Error

_LABELS = ("auto", "all", "none")


def _fail(text):
    raise Error("affimap: " + text)


def _options(title, lines, labels, width, groups, group_by, n):
    """The drawing options checked as affimap-map checks its own."""
    if title is not None and not isinstance(title, str):
        _fail(f"title is {title!r} (expected a string)")
    for name, value, low, high in (("lines", lines, 0, 2000000000), ("width", width, 240, 20000)):
        if isinstance(value, bool) or not isinstance(value, _numbers.Integral) or not low <= value <= high:
            _fail(f"{name} is {value!r} (expected a whole number from {low} to {high})")
    if labels not in _LABELS:
        _fail(f"labels is {labels!r} (expected one of {', '.join(repr(x) for x in _LABELS)})")
    if groups is not None and group_by is not None:
        _fail("groups and group_by cannot both be given")
    if group_by is not None and not isinstance(group_by, str):
        _fail(f"group_by is {group_by!r} (expected a regular expression, as in r'^d(\\d)')")
    if groups is not None:
        if isinstance(groups, str) or not hasattr(groups, "__len__"):
            _fail(f"groups is {groups!r} (expected one group name per item)")
        groups = [str(g) for g in groups]
        if len(groups) != n:
            _fail(f"groups names {len(groups)} groups for {n} items (expected one group name per item)")
    return title, int(lines), _LABELS.index(labels), int(width), groups, group_by


class Drawing:
    """svg(), save() and the notebook's picture, for a result with a 2-D
    or larger layout.  A subclass gives _picture(): the layout and the law
    that the map draws."""

    def svg(self, *, title=None, lines=0, labels="auto", width=720, groups=None, group_by=None):
        """The map as an SVG document (a str), drawn as affimap-map draws it
        with the same options: title (default "affimap: N items"), lines
        (-l: the strongest pairs joined), labels ("auto", "all", "none"),
        width (-w, pixels), groups (one group name per item) or group_by
        (--group-by: the first capture group of a regular expression in each
        label)."""
        return self._draw(False, title, lines, labels, width, groups, group_by)

    def html(self, *, title=None, lines=0, labels="auto", width=720, groups=None, group_by=None):
        """The interactive page of the map (a str), as affimap-map -o map.html
        writes it: the SVG map with pan, zoom, search, hover, the strongest
        partners of a clicked item and the legend toggling groups; svg()'s
        options."""
        return self._draw(True, title, lines, labels, width, groups, group_by)

    def _draw(self, page, title, lines, labels, width, groups, group_by):
        coords, logaff, mode, law = self._picture()
        n = coords.shape[0]
        title, lines, labels, width, groups, group_by = _options(title, lines, labels, width, groups, group_by, n)
        if title is None:
            title = f"affimap: {n} items"
        names = list(self.labels) if self.labels else [str(i) for i in range(n)]
        aaa, exp_aaa, bbb, correlation = law
        return _core.draw_svg(_np.ascontiguousarray(coords, dtype=_np.float64), names,
                              _np.ascontiguousarray(logaff, dtype=_np.float64), mode, aaa, exp_aaa, bbb,
                              correlation, title, lines, labels, width, groups, group_by, page)

    def png(self, *, dpi=96, **drawing):
        """The map as PNG bytes at dpi dots per inch (96: one pixel of the
        SVG map per pixel), as affimap-map -o map.png writes it."""
        low, high, _ = _core.PNG_DPI
        if isinstance(dpi, bool) or not isinstance(dpi, _numbers.Integral) or not low <= dpi <= high:
            _fail(f"dpi is {dpi!r} (expected a whole number from {low} to {high})")
        return _core.svg_to_png(self.svg(**drawing), int(dpi))

    def save(self, path, *, dpi=None, **drawing):
        """Writes the map to path, as its extension says: .svg an SVG
        picture, .png a PNG one (at dpi, default 96), .html the interactive
        page; any other extension is refused.  The file is written whole or not at all.  The drawing
        options are svg()'s."""
        path = _os.fspath(path)
        ext = _os.path.splitext(path)[1].lower()
        if ext not in (".svg", ".png", ".html", ".htm"):
            _fail(f"{path}: the map is saved as SVG (.svg), PNG (.png) or a web page (.html), which a "
                  f"{ext or 'name without extension'} file would misname: name it .svg, .png or .html")
        if ext != ".png" and dpi is not None:
            _fail("dpi sets the resolution of a PNG picture: name the file .png")
        if ext == ".png":
            data = self.png(dpi=96 if dpi is None else dpi, **drawing)
        else:
            data = (self.svg(**drawing) if ext == ".svg" else self.html(**drawing)).encode()
        folder = _os.path.dirname(path) or "."
        fd, temp = _tempfile.mkstemp(dir=folder, prefix="." + _os.path.basename(path) + ".")
        try:
            with _os.fdopen(fd, "wb") as f:
                f.write(data)
            mask = _os.umask(0)
            _os.umask(mask)
            _os.chmod(temp, 0o666 & ~mask)
            _os.replace(temp, path)
        except BaseException:
            if _os.path.exists(temp):
                _os.unlink(temp)
            raise

    def _repr_svg_(self):
        """The map, for a notebook that shows the result."""
        return self.svg()


def plot(result, ax=None, *, groups=None, labels="auto", lines=0, legend=True):
    """Draws a result's map onto matplotlib axes, for figures of one's own:
    a point per item, coloured by group (one name per item) when groups are
    given, with a legend that counts them; labels "auto" (all up to 60
    items, else none), "all" or "none"; lines joining the `lines` most
    related pairs; equal scales on both axes.  Returns the axes (ax, or a
    new figure's).  Needs matplotlib."""
    import matplotlib.pyplot as plt

    coords, logaff, _, _ = result._picture()
    n = coords.shape[0]
    _, lines, _, _, groups, _ = _options(None, lines, labels, 720, groups, None, n)
    if ax is None:
        ax = plt.figure().add_subplot()
    x, y = coords[:, 0], coords[:, 1]
    if lines:
        # Pairs in pair order (0,1), (0,2), ...: the strongest first.
        strongest = _np.argsort(-_np.asarray(logaff), kind="stable")[:lines]
        i_of, j_of = _np.triu_indices(n, 1)
        for p in strongest:
            i, j = i_of[p], j_of[p]
            ax.plot([x[i], x[j]], [y[i], y[j]], color="#bbbbbb", linewidth=0.8, zorder=1)
    if groups is None:
        ax.scatter(x, y, s=12, color="#1f77b4", zorder=2)
    else:
        names = list(dict.fromkeys(groups))
        for k, name in enumerate(names):
            mine = _np.array([g == name for g in groups])
            ax.scatter(x[mine], y[mine], s=12, color=f"C{k % 10}", zorder=2, label=f"{name} ({int(mine.sum())})")
        if legend:
            ax.legend(fontsize="small", markerscale=1.5)
    shown = labels == "all" or (labels == "auto" and n <= 60)
    if shown:
        names = list(result.labels) if result.labels else [str(i) for i in range(n)]
        for i in range(n):
            ax.annotate(names[i], (x[i], y[i]), xytext=(3, 3), textcoords="offset points", fontsize=8)
    ax.set_aspect("equal", adjustable="datalim")
    return ax
