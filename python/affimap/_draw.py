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
    """The pictures of a result with a 2-D or larger layout.

    svg(), html(), png(), save() and the notebook's picture, shared by
    :class:`affimap.FitResult` and :class:`affimap.MapResult`.  A subclass
    gives _picture(): the layout and the law that the map draws.
    """

    def svg(self, *, title=None, lines=0, labels="auto", width=720, groups=None, group_by=None):
        """Draw the map as an SVG document.

        The map as affimap-map draws it, with the same options: with the
        same title it is affimap-map's SVG byte for byte.  A FitResult of
        more than 2 dimensions is drawn on its two principal axes, as
        affimap-plot draws a run's layout, from its exact co-ordinates
        (where affimap-plot reads the report's six decimals).

        Parameters
        ----------
        title : str or None, default=None
            The map's title (-t); None: "affimap: N items".
        lines : int, default=0
            Draw lines between the `lines` pairs of highest affinity, 0 to
            2000000000 (-l).
        labels : {"auto", "all", "none"}, default="auto"
            "auto": a label beside its point only where it covers no other
            label and no point (the caption says how many are shown); "all":
            every label, where it covers least; "none": no labels (--labels).
            Items are labelled by the DataFrame's index, else by number.
        width : int, default=720
            Width of the picture in pixels, 240 to 20000 (-w).
        groups : sequence of str or None, default=None
            One group name per item, each on one line: the points are coloured
            by group, with a legend that counts them (--groups).
        group_by : str or None, default=None
            A regular expression (RE2 syntax) whose first capture group in each
            label names the item's group (--group-by); not with groups.

        Returns
        -------
        str
            The SVG document.

        Raises
        ------
        affimap.Error
            If an option is out of its range or not of its type; groups and
            group_by are both given; groups does not name one group per item,
            or a group name holds a line break; group_by is not a regular
            expression RE2 takes, or a label does not match it; or the result
            is a FitResult of 1 dimension, which affimap-plot draws from the
            run's output.

        See Also
        --------
        html : The interactive page of the map.
        png : The map as a PNG picture.
        save : The map written to a file.

        Examples
        --------
        >>> import numpy as np, affimap
        >>> rng = np.random.default_rng(0)
        >>> X = np.repeat(rng.normal(size=(3, 8)), 5, axis=0) + 0.5 * rng.normal(size=(15, 8))
        >>> m = affimap.map(X, mode="correlation")
        >>> svg = m.svg(title="Three groups", groups=np.repeat(["a", "b", "c"], 5))
        >>> svg.startswith('<?xml version="1.0" encoding="UTF-8"?>')
        True
        >>> "<title>Three groups</title>" in svg
        True
        """
        return self._draw(False, title, lines, labels, width, groups, group_by)

    def html(self, *, title=None, lines=0, labels="auto", width=720, groups=None, group_by=None):
        """Draw the map as an interactive web page.

        The page affimap-map -o map.html writes: the SVG map with pan, zoom,
        search, hover, the strongest partners of a clicked item and the
        legend toggling groups.  The options are svg()'s.

        Parameters
        ----------
        title : str or None, default=None
            The map's title (-t); None: "affimap: N items".
        lines : int, default=0
            Draw lines between the `lines` pairs of highest affinity, 0 to
            2000000000 (-l).
        labels : {"auto", "all", "none"}, default="auto"
            "auto": a label beside its point only where it covers no other
            label and no point (the caption says how many are shown); "all":
            every label, where it covers least; "none": no labels (--labels).
            Items are labelled by the DataFrame's index, else by number.
        width : int, default=720
            Width of the picture in pixels, 240 to 20000 (-w).
        groups : sequence of str or None, default=None
            One group name per item, each on one line: the points are coloured
            by group, with a legend that counts them (--groups).
        group_by : str or None, default=None
            A regular expression (RE2 syntax) whose first capture group in each
            label names the item's group (--group-by); not with groups.

        Returns
        -------
        str
            The HTML page, whole.

        Raises
        ------
        affimap.Error
            If an option is out of its range or not of its type; groups and
            group_by are both given; groups does not name one group per item,
            or a group name holds a line break; group_by is not a regular
            expression RE2 takes, or a label does not match it; or the result
            is a FitResult of 1 dimension, which affimap-plot draws from the
            run's output.

        See Also
        --------
        svg : The map alone.
        save : The page written to a .html file.

        Examples
        --------
        >>> import numpy as np, affimap
        >>> rng = np.random.default_rng(0)
        >>> X = np.repeat(rng.normal(size=(3, 8)), 5, axis=0) + 0.5 * rng.normal(size=(15, 8))
        >>> m = affimap.map(X, mode="correlation")
        >>> page = m.html(group_by="^(.)")
        >>> page.startswith("<!DOCTYPE html>")
        True
        """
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
        r"""Draw the map as a PNG picture.

        The picture affimap-map -o map.png writes: the SVG map of svg(),
        drawn at dpi dots per inch.

        Parameters
        ----------
        dpi : int, default=96
            Dots per inch, 24 to 1200; 96 gives one pixel of the picture
            per pixel of the SVG map.
        **drawing
            The options of svg(): title, lines, labels, width, groups and
            group_by.

        Returns
        -------
        bytes
            The PNG file's bytes.

        Raises
        ------
        affimap.Error
            If dpi is not a whole number from 24 to 1200, an option is
            refused as by svg(), or the SVG map cannot be drawn as PNG.
        TypeError
            If drawing holds a keyword svg() does not take.

        See Also
        --------
        svg : The SVG map, and its options.
        save : The picture written to a .png file.

        Examples
        --------
        >>> import numpy as np, affimap
        >>> rng = np.random.default_rng(0)
        >>> X = np.repeat(rng.normal(size=(3, 8)), 5, axis=0) + 0.5 * rng.normal(size=(15, 8))
        >>> m = affimap.map(X, mode="correlation")
        >>> png = m.png(dpi=48)
        >>> png[:8]
        b'\x89PNG\r\n\x1a\n'
        """
        low, high, _ = _core.PNG_DPI
        if isinstance(dpi, bool) or not isinstance(dpi, _numbers.Integral) or not low <= dpi <= high:
            _fail(f"dpi is {dpi!r} (expected a whole number from {low} to {high})")
        return _core.svg_to_png(self.svg(**drawing), int(dpi))

    def save(self, path, *, dpi=None, **drawing):
        """Write the map to a file, in the format its extension names.

        .svg an SVG picture (svg()), .png a PNG one (png()), .html or .htm
        the interactive page (html()); the extension may be in any case.
        The file is written whole or not at all: to a temporary file in
        the same folder, then renamed over path, with the permissions a
        new file gets.

        Parameters
        ----------
        path : str or os.PathLike
            The file to write; its extension says the format.
        dpi : int or None, default=None
            Dots per inch of a PNG picture, 24 to 1200 (None: 96); only for
            a .png file.
        **drawing
            The options of svg(): title, lines, labels, width, groups and
            group_by.

        Raises
        ------
        affimap.Error
            If the extension is none of .svg, .png, .html and .htm; dpi is
            given for a file that is not .png; or the drawing is refused as
            by svg() and png().
        OSError
            If the file cannot be written; path is then left as it was.
        TypeError
            If drawing holds a keyword svg() does not take.

        See Also
        --------
        svg, png, html : The same pictures as values.

        Examples
        --------
        >>> import numpy as np, affimap
        >>> rng = np.random.default_rng(0)
        >>> X = np.repeat(rng.normal(size=(3, 8)), 5, axis=0) + 0.5 * rng.normal(size=(15, 8))
        >>> m = affimap.map(X, mode="correlation")
        >>> import os, tempfile
        >>> with tempfile.TemporaryDirectory() as folder:
        ...     m.save(os.path.join(folder, "map.svg"), title="Three groups")
        ...     m.save(os.path.join(folder, "map.png"), dpi=48)
        ...     sorted(os.listdir(folder))
        ['map.png', 'map.svg']
        """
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


def _flat(coords):
    """The layout's two axes as svg() draws it: its own two co-ordinates, or
    with more dimensions its two principal axes, each pointing towards the
    item farthest from the centre along it (the first on a tie)."""
    coords = _np.asarray(coords, dtype=_np.float64)
    if coords.shape[1] <= 2:
        return coords[:, 0], coords[:, 1]
    centred = coords - coords.mean(axis=0)
    _, vectors = _np.linalg.eigh(centred.T @ centred)
    flat = centred @ vectors[:, ::-1][:, :2]
    for k in range(2):
        if flat[_np.argmax(_np.abs(flat[:, k])), k] < 0:
            flat[:, k] = -flat[:, k]
    return flat[:, 0], flat[:, 1]


def plot(result, ax=None, *, groups=None, labels="auto", lines=0, legend=True):
    """Draw a result's map onto matplotlib axes, for figures of one's own.

    A point per item, coloured by group when groups are given, with a
    legend that counts them; the items' labels; lines joining the most
    related pairs; equal scales on both axes.  Needs matplotlib, which the
    rest of the package does not.

    Parameters
    ----------
    result : FitResult or MapResult
        The result to draw: a MapResult's map, or a FitResult's layout (of
        2 or more dimensions; of more than 2, on its two principal axes, as
        svg() draws it).
    ax : matplotlib.axes.Axes or None, default=None
        The axes to draw on; None: those of a new figure.
    groups : sequence of str or None, default=None
        One group name per item: the points are coloured by group.
    labels : {"auto", "all", "none"}, default="auto"
        "auto": every label up to 60 items, none above; "all": every label;
        "none": no labels.  Items are labelled by the DataFrame's index,
        else by number.
    lines : int, default=0
        Join the `lines` pairs of highest affinity, 0 to 2000000000.
    legend : bool, default=True
        With groups, show the legend.

    Returns
    -------
    matplotlib.axes.Axes
        The axes drawn on: ax, or the new figure's.

    Raises
    ------
    affimap.Error
        If labels, lines or groups is refused as by ``MapResult.svg``, or
        result is a FitResult of 1 dimension.
    ImportError
        If matplotlib is not installed.

    See Also
    --------
    MapResult.svg : The map as affimap-map draws it.

    Examples
    --------
    >>> import matplotlib
    >>> matplotlib.use("Agg")
    >>> import numpy as np, affimap
    >>> rng = np.random.default_rng(0)
    >>> X = np.repeat(rng.normal(size=(3, 8)), 5, axis=0) + 0.5 * rng.normal(size=(15, 8))
    >>> m = affimap.map(X, mode="correlation")
    >>> ax = affimap.plot(m, groups=np.repeat(["a", "b", "c"], 5), lines=10)
    >>> len(ax.collections), len(ax.lines), len(ax.texts)
    (3, 10, 15)
    >>> [t.get_text() for t in ax.get_legend().get_texts()]
    ['a (5)', 'b (5)', 'c (5)']
    """
    import matplotlib.pyplot as plt

    coords, logaff, _, _ = result._picture()
    n = coords.shape[0]
    _, lines, _, _, groups, _ = _options(None, lines, labels, 720, groups, None, n)
    if ax is None:
        ax = plt.figure().add_subplot()
    x, y = _flat(coords)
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
