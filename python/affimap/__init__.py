"""affimap: maps of what is related to what, from Python.

Places items as points whose distances follow their pair affinities through
the power law  affinity = exp(aaa) * distance**-bbb,  with the same library
and the same steps as the ``affimap`` command line: a fit of an array gives
the layout that ``affimap`` prints for the same data in a file, to the bit.

    >>> import numpy as np, affimap
    >>> rng = np.random.default_rng(0)
    >>> X = np.repeat(rng.normal(size=(3, 8)), 5, axis=0) + 0.5 * rng.normal(size=(15, 8))
    >>> r = affimap.fit(X, mode="correlation", dim=3)
    >>> r.coords.shape
    (15, 3)

Functions: :func:`affinities`, :func:`fit`, :func:`map`, :func:`plot`,
:func:`map_defaults`; the estimator :class:`AffiMap` (scikit-learn style).
Bad input and data that cannot be fitted raise :class:`Error`, a
``ValueError`` whose text is the message the command line prints; where the
fault is in the data, its attributes ``file``, ``line``, ``item`` and
``value`` name the source, the line, the item (row) and the value at fault.
Its warnings are :class:`AffimapWarning` warnings.  Data rows are named in
messages as the lines of a data file would be: row i is line i + 2, after
the dimension line.
"""

import contextlib as _contextlib
import math as _math
import numbers as _numbers
import warnings as _warnings

import numpy as _np

from . import _core
from ._core import Error
from ._core import __version__
from ._draw import Drawing as _Drawing
from ._draw import plot

__all__ = ["Error", "AffimapWarning", "FitResult", "MapResult", "Stage", "affinities", "fit", "map", "plot",
           "map_defaults", "AffiMap"]

_MODES = {"correlation": 1, "square": 2, "affinities": 3, "measurements": 4, "distances": 5}
_FLATS = ("neighbours", "correlation", "force")
_CLIMBS = ("end", "continue")
_ZEROS = ("refuse", "leave-out")
# Messages name array data by this, as they name a data file by its path.
_SOURCE = "(memory)"


# The compiled core defines the class; its documentation is the package's.
Error.__doc__ = """A refusal, with the message the command line prints for it.

    Every function of the package raises this ``ValueError`` subclass for
    bad arguments and for data that cannot be fitted; nothing is printed.
    Its text is the command line's message for the same data in a file,
    less the final newline: ``"affimap: (memory):3: ..."``, where
    ``(memory)`` stands for the file's name and row i of an array is line
    i + 2 of the file it would be.

    Attributes
    ----------
    file : str
        The input at fault: ``"(memory)"`` for the data, a start file's
        path, or ``""`` when no input is.
    line : int
        The line of that input a file would have at fault, or 0 when no
        line is.
    item : int
        The item (row, from 0) at fault, or -1 when no item is.
    value : str
        The value at fault as text, or ``""`` when no value is.
    output : str
        What the command line writes to standard output before the message
        (such as ``"Zero in affinity matrix\\n"``), or ``""``.

    See Also
    --------
    AffimapWarning : The warnings, which do not stop a fit.

    Notes
    -----
    The attributes are set on the refusals of the compiled core (the data
    and the fit).  The package's own checks of its keyword arguments raise
    the class with the message alone, and the attributes keep their
    defaults (``""``, 0 and -1).

    Examples
    --------
    >>> import numpy as np, affimap
    >>> X = np.array([[1.0, 2, 3], [1, 1, 1], [3, 1, 2]])
    >>> try:
    ...     affimap.fit(X, mode="correlation", dim=2)
    ... except affimap.Error as e:
    ...     error = e
    >>> print(error)  # doctest: +ELLIPSIS
    affimap: (memory):3: item 1 has no spread (all its values are equal), ...
    >>> error.file, error.line, isinstance(error, ValueError)
    ('(memory)', 3, True)
    """


class AffimapWarning(UserWarning):
    """A warning the command line would print on standard error.

    The functions of the package issue, through :mod:`warnings`, each line
    of warning the command line prints for the same data and options (a
    fit ended at its first climb before it untangled, pairs left out of
    the fit, suspicious values in the data).  Its remedies name the
    package's keywords (``climbs="continue"``, ``dim``) in place of the
    command line's options.

    See Also
    --------
    Error : The refusals, which raise instead.

    Examples
    --------
    A fit in 2 dimensions that ends at its first climb, untangled, says so:

    >>> import warnings
    >>> import numpy as np, affimap
    >>> rng = np.random.default_rng(0)
    >>> X = np.repeat(rng.normal(size=(3, 8)), 5, axis=0) + 0.5 * rng.normal(size=(15, 8))
    >>> with warnings.catch_warnings(record=True) as caught:
    ...     warnings.simplefilter("always")
    ...     r = affimap.fit(X, mode="correlation", dim=2)
    >>> [w.category.__name__ for w in caught]
    ['AffimapWarning']
    >>> print(caught[0].message)  # doctest: +ELLIPSIS
    affimap: warning: phase 1 ended after ... steps, at the first climb of the total force, ...
    """


def _fail(text):
    raise Error("affimap: " + text)


def _mode(mode):
    if isinstance(mode, str) and mode in _MODES:
        return _MODES[mode]
    if isinstance(mode, _numbers.Integral) and not isinstance(mode, bool) and 1 <= int(mode) <= 5:
        return int(mode)
    _fail(f"mode is {mode!r} (expected one of {', '.join(repr(m) for m in _MODES)})")


_KERNELS = ("automatic", "plain", "sse2", "avx2")


def _kernels(kernels):
    if kernels not in _KERNELS:
        shown = f'"{kernels}"' if isinstance(kernels, str) else repr(kernels)
        _fail(f"kernels {shown} (expected automatic, plain, sse2 or avx2)")
    return kernels


def _whole(name, value, low, high=2147483647):
    if isinstance(value, bool) or not isinstance(value, _numbers.Integral) or not low <= value <= high:
        _fail(f"{name} is {value!r} (expected a whole number from {low} to {high})")
    return int(value)


def _finite(name, value):
    if isinstance(value, bool) or not isinstance(value, _numbers.Real) or not _math.isfinite(value):
        _fail(f"{name} is {value!r} (expected a finite number)")
    return float(value)


def _data(data, source):
    """The values (a C-ordered float64 array) and the labels of data: a
    2-D array-like, or a pandas DataFrame whose index labels the rows."""
    labels = []
    columns = None
    if hasattr(data, "index") and hasattr(data, "to_numpy"):
        labels = [str(x) for x in data.index]
        columns = [str(c) for c in getattr(data, "columns", [])]
        data = data.to_numpy()
    kind = _np.asarray(data).dtype.kind
    # Complex numbers would lose their imaginary part, and dates and times
    # become counts of some unit: neither is a measurement the fit can take.
    if kind in "cmM":
        what = {"c": "complex numbers", "m": "time spans", "M": "dates or times"}[kind]
        raise Error(f"affimap: {source}: the data hold {what} (expected real numbers: convert them first)")
    try:
        values = _np.ascontiguousarray(data, dtype=_np.float64)
    except (TypeError, ValueError) as e:
        raise Error(f"affimap: {source}: the data are not numbers ({e})") from None
    # A DataFrame's missing value is named by its column (an array's by the
    # line a data file would give it, when the fit refuses it).
    if columns is not None and values.ndim == 2 and values.size and not _np.isfinite(values).all():
        i, j = (int(k) for k in _np.argwhere(~_np.isfinite(values))[0])
        row = f"row {i}" + (f" ({labels[i]!r})" if labels else "")
        column = f"column {columns[j]!r}" if j < len(columns) else f"column {j}"
        raise Error(f"affimap: {source}: {row}, {column} is {values[i, j]!r}, not a finite number (expected finite "
                    f"values: drop or fill the missing ones first, for example with DataFrame.dropna())")
    return values, labels


# The command line's options that hints name, as this package's keywords.
_KEYWORDS = (("--climbs=continue", 'climbs="continue"'), ("--zeros=leave-out", 'zeros="leave-out"'),
             ("--settle=1e-4", "settle=1e-4"), ("a higher -d", "a higher dim"), ("-iK", "max_steps"))


# The options that refusals name, as keywords.
_ERROR_KEYWORDS = _KEYWORDS + (("needs square mode, -m2", 'needs mode="square"'),
                               ("-g (a second phase", "second_phase=True (a second phase"))


def _hinted(text, table=_KEYWORDS):
    for flag, keyword in table:
        text = text.replace(flag, keyword)
    return text


def _exponent(exponent, none_means):
    """The exponent keyword as the core's rule: None, 4 (fixed) or -1 (derived)."""
    if isinstance(exponent, _numbers.Real) and not isinstance(exponent, bool):
        if exponent == 4:
            return "fixed"
        if exponent == -1:
            return "derive"
    elif exponent is None:
        return "automatic"
    _fail(f"exponent is {exponent!r} (expected None, {none_means}, 4.0 or -1)")


def _warn(lines):
    for line in lines.splitlines():
        _warnings.warn(_hinted(line), AffimapWarning, stacklevel=3)


@_contextlib.contextmanager
def _keyword_hints():
    """Refusals of the compiled core name this package's keywords where the
    command line's message names its options."""
    try:
        yield
    except Error as e:
        text = _hinted(str(e), _ERROR_KEYWORDS)
        if text == str(e):
            raise
        hinted = Error(text)
        for name in ("file", "line", "item", "value", "output"):
            setattr(hinted, name, getattr(e, name))
        raise hinted from None


def affinities(X, mode="correlation", *, threads=0):
    """Compute the pair affinities of the items of X, raw and processed.

    The affinities a fit of X starts from, computed by the same steps as
    the fit's, without the fit: the raw ones as the mode derives them from
    the data, and the processed ones, which the fit takes.

    Parameters
    ----------
    X : array_like or pandas.DataFrame of shape (N, M)
        The data: a row of values per item (modes "correlation" and
        "measurements"), or an N x N matrix of the items' pairs (modes
        "square", "affinities" and "distances").  A DataFrame's index
        labels the items in messages.
    mode : {"correlation", "square", "affinities", "measurements", "distances"} or int, default="correlation"
        How the data give the affinities; 1 to 5 name the same modes in
        that order, as the command line's -m does.  "correlation": the
        Pearson correlation r of two rows; "square": X is a matrix of
        co-occurrence counts, each row smoothed into probabilities by the
        Simple Good-Turing estimator; "affinities": X holds ready-made
        positive affinities, used as they are; "measurements": 1 / the
        Euclidean distance of two rows, each column standardised;
        "distances": X holds the pair distances, and the affinity is
        1 / distance.
    threads : int, default=0
        Threads of the computation (0: every core; AFFIMAP_THREADS is not
        read here).  No bit of the result changes with them.

    Returns
    -------
    raw : ndarray of shape (N, N)
        The affinities as the mode gives them: the rows' correlations, 1 on
        the diagonal (mode "correlation"); each row's smoothed
        probabilities, row by row, so not symmetric (mode "square"); 1 /
        distance, infinite on the diagonal and for items at one place
        (modes "measurements" and "distances"); X itself (mode
        "affinities").
    processed : ndarray of shape (N, N)
        What the fit takes: (1 + r)**2 in correlation mode; in square mode
        both directions of a pair get the sum of its two probabilities
        times (N - 1) / 2; the other modes take the raw affinities as they
        are.

    Raises
    ------
    affimap.Error
        If mode or threads is not one of the values above, or the data are
        refused as the command line refuses them in a file: not a 2-D
        array of real numbers, fewer than 2 items, a value that is not
        finite, a shape the mode does not take (an N x N matrix for
        "square", "affinities" and "distances"), a negative count or
        distance, a ready-made affinity that is not above 0, or a row that
        cannot be correlated (no spread, or squares that overflow).

    Warns
    -----
    AffimapWarning
        The command line's warnings on the data, such as a count that is
        not a whole number (mode "square", which counts its whole part).

    See Also
    --------
    fit : Fit a layout to these affinities.

    Examples
    --------
    >>> import numpy as np, affimap
    >>> X = np.array([[1.0, 2, 3, 4], [2, 4, 6, 9], [4, 3, 2, 1]])
    >>> raw, processed = affimap.affinities(X)
    >>> raw.round(3)
    array([[ 1.   ,  0.994, -1.   ],
           [ 0.994,  1.   , -0.994],
           [-1.   , -0.994,  1.   ]])
    >>> processed.round(3)
    array([[4.   , 3.978, 0.   ],
           [3.978, 4.   , 0.   ],
           [0.   , 0.   , 4.   ]])

    In distance mode the affinity is 1 / distance:

    >>> D = np.array([[0.0, 1, 2], [1, 0, 4], [2, 4, 0]])
    >>> affimap.affinities(D, mode="distances")[1]
    array([[ inf, 1.  , 0.5 ],
           [1.  ,  inf, 0.25],
           [0.5 , 0.25,  inf]])
    """
    values, labels = _data(X, _SOURCE)
    raw, processed, warnings = _core.affinities(values, _mode(mode), labels, _SOURCE,
                                                _whole("threads", threads, 0))
    _warn(warnings)
    return raw, processed


class FitResult(_Drawing):
    """The result of a fit: the layout, the law it follows, and how it ended.

    :func:`fit` makes it.  With 2 or more dimensions, :meth:`svg`,
    :meth:`png`, :meth:`html` and :meth:`save` draw the layout as
    affimap-plot draws a run's (on its two principal axes above 2
    dimensions), and a notebook shows it (``_repr_svg_``).

    Parameters
    ----------
    d : dict
        The fit as the compiled core returns it: the attributes below, and
        its warnings, which :func:`fit` has issued.
    labels : list of str
        The items' labels, or an empty list when the data had none.
    mode : int, default=1
        The mode of the fit, 1 to 5 (see :func:`fit`), which the drawing
        names.

    Attributes
    ----------
    coords : ndarray of shape (N, dim)
        The layout, centred, at mean pair distance 1.
    distances : ndarray of shape (N, N)
        The pair distances of the layout.
    aaa, bbb : float
        The fitted law: affinity = exp(aaa) * distance**-bbb.
    exp_aaa : float
        exp(aaa).
    correlation : float
        The correlation of the log affinities with the log distances (NaN
        when every affinity is the same); the nearer -1, the better the fit.
    exponent_derived : bool
        True when bbb came from the triangle search, False when it was
        fixed at 4.
    triangle : tuple of int
        The triangle of items that set bbb, (0, 0, 0) when none did.
    maxd, mind : tuple of (float, int, int)
        (distance, i, j): the largest and the smallest pair distance.
    steps : list of int
        The moving steps of each phase, one or two (method "lbfgs": its
        passes over the pairs).
    ended : list of str
        How each phase ended: "iterations" (max_steps), "climbed" (the
        total force rose), "still" (no force at the start), "settled",
        "ran away" or "not finite" (climbs="continue": the phase went back
        to an earlier layout), or "skipped" (a second phase with no pair to
        fit).
    raw_affinities, affinities : ndarray of shape (N, N)
        The raw and the processed pair affinities (see :func:`affinities`).
    labels : list of str or None
        The items' labels (a DataFrame's index), else None.
    dim : int
        The dimensions of the layout.

    See Also
    --------
    fit : The fit that gives it.
    MapResult : The result of :func:`map`.

    Examples
    --------
    >>> import numpy as np, affimap
    >>> rng = np.random.default_rng(0)
    >>> X = np.repeat(rng.normal(size=(3, 8)), 5, axis=0) + 0.5 * rng.normal(size=(15, 8))
    >>> r = affimap.fit(X, mode="correlation", dim=3)
    >>> r  # doctest: +ELLIPSIS
    <affimap.FitResult: 15 items in 3 dimensions, aaa 0.26..., bbb 4.27..., correlation -0.70..., ...>
    >>> r.coords.shape, r.ended
    ((15, 3), ['climbed'])
    >>> round(r.correlation, 2), r.exponent_derived
    (-0.71, True)
    >>> bool(np.allclose(r.exp_aaa, np.exp(r.aaa)))
    True
    """

    def __init__(self, d, labels, mode=1):
        self.__dict__.update(d)
        self.labels = labels or None
        self._mode = mode
        del self.warnings

    def _picture(self):
        if self.dim < 2:
            _fail("a layout of 1 dimension is drawn by affimap-plot from the run's output; fit in 2 or more")
        n = self.coords.shape[0]
        upper = _np.triu_indices(n, 1)
        with _np.errstate(divide="ignore"):  # a pair of affinity 0 has log affinity -inf: no line
            logaff = _np.log(self.affinities[upper])
        return self.coords, logaff, self._mode, (self.aaa, self.exp_aaa, self.bbb, self.correlation)

    @property
    def dim(self):
        """The dimensions of the layout: ``coords.shape[1]``.

        The fit's dim, or N - 1 for ``dim=0``.

        Examples
        --------
        >>> import numpy as np, affimap
        >>> rng = np.random.default_rng(0)
        >>> X = np.repeat(rng.normal(size=(3, 8)), 5, axis=0) + 0.5 * rng.normal(size=(15, 8))
        >>> affimap.fit(X, mode="correlation", dim=0, max_steps=10).dim
        14
        """
        return self.coords.shape[1]

    def __repr__(self):
        return (f"<affimap.FitResult: {self.coords.shape[0]} items in {self.dim} dimensions, "
                f"aaa {self.aaa:f}, bbb {self.bbb:f}, correlation {self.correlation:f}, "
                f"steps {tuple(self.steps)}, ended {tuple(self.ended)}>")


def _zeros(zeros):
    if zeros not in _ZEROS:
        _fail(f"zeros is {zeros!r} (expected \"refuse\" or \"leave-out\")")
    return zeros == "leave-out"


def _fit_args(mode, dim, exponent, seed, alpha, momentum, max_steps, settle, settle_window, climbs,
              start, second_phase, verbose, callback, callback_every, threads, kernels):
    a = _core.FitArgs()
    a.mode = _mode(mode)
    a.dim = _whole("dim", dim, 0)
    a.exponent = _exponent(exponent, "to derive it from the affinities")
    a.seed = _whole("seed", seed, -2147483648)
    a.alpha = _finite("alpha", alpha)
    a.momentum = _finite("momentum", momentum)
    a.iterations = _whole("max_steps", max_steps, 0)
    if settle is not None:
        s = _finite("settle", settle)
        if not 0 < s < 1:
            _fail(f"settle is {settle!r} (expected a fraction between 0 and 1, as in 1e-4)")
        a.settle = s
    a.settle_window = _whole("settle_window", settle_window, 1, 1000000)
    if climbs not in _CLIMBS:
        _fail(f"climbs is {climbs!r} (expected \"end\" or \"continue\")")
    a.climbs_continue = climbs == "continue"
    if isinstance(start, str):
        a.start_path = start
    elif start is not None:
        a.start = _np.ascontiguousarray(start, dtype=_np.float64)
    if second_phase and a.mode != 2:
        _fail("second_phase needs mode \"square\"")
    a.second_phase = bool(second_phase)
    a.verbose = bool(verbose)
    if callback is not None and not callable(callback):
        _fail(f"callback is {callback!r} (expected a function of (step, force, aaa))")
    a.callback = callback
    a.callback_every = _whole("callback_every", callback_every, 1)
    a.threads = _whole("threads", threads, 0)
    a.kernels = _kernels(kernels)
    return a


def fit(data, *, mode, dim=10, exponent=None, seed=0, alpha=0.1, momentum=0.0, max_steps=50000,
        settle=None, settle_window=100, climbs="end", method=None, start=None, second_phase=False,
        zeros="refuse", verbose=False, callback=None, callback_every=1, threads=0, kernels="automatic"):
    """Fit the items of data in dim dimensions.

    The fit of the ``affimap`` command line: the pair affinities of the
    items (see :func:`affinities`), the exponent bbb, then phases of force
    steps (or of the accelerated fit) that move a start layout until its
    distances follow affinity = exp(aaa) * distance**-bbb.  A fit gives,
    double for double, the layout ``affimap`` computes for the same data in
    a file with the same options; the keywords are those options, each
    named below.  The GIL is released while the fit runs, so several fits
    may run at once on Python threads.

    Parameters
    ----------
    data : array_like or pandas.DataFrame of shape (N, M)
        The items: N rows of values (modes "correlation" and
        "measurements"), or an N x N matrix of the items' pairs (modes
        "square", "affinities" and "distances").  A DataFrame's index
        labels the items (``FitResult.labels`` and the messages).
    mode : {"correlation", "square", "affinities", "measurements", "distances"} or int
        How the data give the pair affinities (-m; 1 to 5 name the same
        modes in that order): see :func:`affinities`.  Required.
    dim : int, default=10
        Dimensions of the layout, 0 or more; 0 means N - 1 (-dK).
    exponent : {None, 4.0, -1}, default=None
        None or -1: bbb is derived from the affinities (the triangle search,
        -b-1); 4.0: fixed at 4 (-b4).
    seed : int, default=0
        Seed of the random start layout (-rK), a C int.  It is the C
        library's generator, for which seeds 0 and 1 give the same start.
    alpha : float, default=0.1
        Step-size factor, a finite number (-aX).
    momentum : float, default=0.0
        Share of the previous step's forces in each step, a finite number
        (-sX).
    max_steps : int, default=50000
        Most steps in each phase, 0 or more (-iK); with method "lbfgs", its
        most passes over the pairs.
    settle : float or None, default=None
        A fraction between 0 and 1: a phase also ends once its total force
        has fallen by less than this fraction over settle_window steps
        (--settle).  None: no such rule, except that with
        climbs="continue" a phase settles at 1e-4 over 100 steps.
    settle_window : int, default=100
        The steps over which settle is measured, 1 to 1000000.
    climbs : {"end", "continue"}, default="end"
        "end": a step that raises the total force ends the phase;
        "continue": the phase goes on through such climbs, and settles as
        said under settle (--climbs).
    method : {None, "step", "lbfgs"}, default=None
        "step": the force steps; "lbfgs": the accelerated fit, L-BFGS on the
        fit's energy, which ends at T/F <= 1e-3 in about a tenth of the
        passes (max_steps then limits its passes; alpha, momentum, settle
        and climbs do not apply); None: "lbfgs" when climbs is "continue",
        else "step" (--fit).
    start : array_like of shape (N, dim), str or None, default=None
        The start layout, as an array or as the path of a co-ordinates
        file (-c); None: a random layout made from seed.
    second_phase : bool, default=False
        Square mode only: a second phase, from the first's layout, without
        the pairs of count zero (-g).
    zeros : {"refuse", "leave-out"}, default="refuse"
        Square mode's pairs of affinity 0: "refuse" ends the fit at the
        first; "leave-out" leaves them out of the fit, with a warning saying
        how many (--zeros).  Modes "correlation" and "affinities" take
        "refuse" only; modes "measurements" and "distances" leave the pairs
        of items at one place out whichever is given, with that warning.
    verbose : bool, default=False
        Write the command line's progress lines to standard error
        (``sys.stderr``).  Nothing is printed otherwise.
    callback : callable or None, default=None
        ``callback(step, force, aaa)``, called every callback_every steps
        of each phase (step counts from 1 in each; with "lbfgs", every
        callback_every refreshes of its targets).  An exception it raises
        ends the fit and propagates.
    callback_every : int, default=1
        How often callback is called, 1 or more.
    threads : int, default=0
        Threads of a step, 0 or more (0: every core; AFFIMAP_THREADS, which
        the command lines read, is not read here).  No bit of the result
        changes with them.
    kernels : {"automatic", "plain", "sse2", "avx2"}, default="automatic"
        The arithmetic kernels of a step; all give the same bits.
        "automatic" takes the fastest the processor runs.

    Returns
    -------
    FitResult
        The layout (``coords``), the fitted law (``aaa``, ``bbb``,
        ``correlation``), how each phase ended, and the affinities.

    Raises
    ------
    affimap.Error
        If a keyword is out of its range or not of its type (mode, dim,
        exponent, seed, alpha, momentum, max_steps, settle,
        settle_window, climbs, method, zeros, callback, callback_every,
        threads, kernels); second_phase is asked outside square mode, or
        zeros="leave-out" in modes "correlation" and "affinities"; kernels
        are not supported by the processor; start is not an N x dim layout
        of distinct, finite points, or names a file that cannot be read as
        one; the data are refused (as by :func:`affinities`, and square
        mode's pairs of affinity 0 with zeros="refuse"); or the fit
        diverges (a sum, the intercept or the force no longer finite, with
        climbs="end").  The message is the one the command line prints.

    Warns
    -----
    AffimapWarning
        The command line's warnings, their remedies named by these
        keywords: a phase that a climb ended before the layout untangled,
        pairs left out of the fit, suspicious values in the data.

    See Also
    --------
    map : A 2-D map by the route of affimap-map.
    affinities : The pair affinities alone.
    AffiMap : The fit as a scikit-learn estimator.

    Examples
    --------
    Fifteen items in three groups of five, each row its group's 8 values
    plus noise:

    >>> import numpy as np, affimap
    >>> rng = np.random.default_rng(0)
    >>> X = np.repeat(rng.normal(size=(3, 8)), 5, axis=0) + 0.5 * rng.normal(size=(15, 8))
    >>> r = affimap.fit(X, mode="correlation", dim=3)
    >>> r.coords.shape, r.ended
    ((15, 3), ['climbed'])
    >>> round(r.bbb, 2), round(r.correlation, 2)
    (4.27, -0.71)

    In 2 dimensions, going on through climbs (by the accelerated fit):

    >>> r = affimap.fit(X, mode="correlation", dim=2, climbs="continue")
    >>> r.ended, round(r.correlation, 2)
    (['settled'], -0.66)

    The force every 100 steps, through a callback:

    >>> steps = []
    >>> r = affimap.fit(X, mode="correlation", dim=3, callback=lambda step, force, aaa: steps.append(step),
    ...                 callback_every=100)
    >>> steps
    [100, 200, 300, 400, 500]
    """
    values, labels = _data(data, _SOURCE)
    args = _fit_args(mode, dim, exponent, seed, alpha, momentum, max_steps, settle, settle_window, climbs,
                     start, second_phase, verbose, callback, callback_every, threads, kernels)
    args.leave_out_zeros = _zeros(zeros)
    if method is None:
        method = "lbfgs" if climbs == "continue" else "step"
    if method not in ("step", "lbfgs"):
        _fail(f"method is {method!r} (expected \"step\", \"lbfgs\" or None)")
    args.lbfgs = method == "lbfgs"
    with _keyword_hints():
        d = _core.fit(values, labels, _SOURCE, args)
    _warn(d["warnings"])
    return FitResult(d, labels, args.mode)


class Stage:
    """One fit of the route of map(): its layout, its law, its phases.

    ``MapResult.high`` is the first fit, in ``via`` dimensions, and
    ``MapResult.final`` the fit in 2 dimensions, whose law the map follows.
    With flat="neighbours" or "correlation" the final fit has no phases of
    force steps (its ``steps`` and ``ended`` are empty) and its aaa and bbb
    are fitted by least squares to the map's log distances.

    Parameters
    ----------
    d : dict
        The stage as the compiled core returns it: the attributes below.

    Attributes
    ----------
    coords : ndarray of shape (N, dim)
        The fit's layout.
    aaa, bbb, exp_aaa, correlation : float
        The law the layout follows, as :class:`FitResult`'s.
    maxd, mind : tuple of (float, int, int)
        (distance, i, j): the largest and the smallest pair distance.
    steps : list of int
        The moving steps of each phase, as ``FitResult.steps``.
    all_steps : list of int
        The steps each phase took, climbing ones too (or its passes).
    ended : list of str
        How each phase ended, as ``FitResult.ended``.
    seconds : float
        The wall-clock time of the fit.
    dim : int
        The dimensions of the layout.

    See Also
    --------
    MapResult : The map whose fits these are.

    Examples
    --------
    >>> import numpy as np, affimap
    >>> rng = np.random.default_rng(0)
    >>> X = np.repeat(rng.normal(size=(3, 8)), 5, axis=0) + 0.5 * rng.normal(size=(15, 8))
    >>> m = affimap.map(X, mode="correlation", flat="force", via=4)
    >>> m.high.dim, m.high.ended
    (4, ['settled'])
    >>> m.final.dim, m.final.ended, round(m.final.correlation, 2)
    (2, ['climbed'], -0.71)
    """

    def __init__(self, d):
        self.__dict__.update(d)

    @property
    def dim(self):
        """The dimensions of the stage's layout: ``coords.shape[1]``.

        The first fit's ``via``, or 2 for the final fit.

        Examples
        --------
        >>> import numpy as np, affimap
        >>> rng = np.random.default_rng(0)
        >>> X = np.repeat(rng.normal(size=(3, 8)), 5, axis=0) + 0.5 * rng.normal(size=(15, 8))
        >>> m = affimap.map(X, mode="correlation", via=5)
        >>> m.high.dim, m.final.dim
        (5, 2)
        """
        return self.coords.shape[1]

    def __repr__(self):
        return (f"<affimap.Stage: {self.dim} dimensions, aaa {self.aaa:f}, bbb {self.bbb:f}, "
                f"correlation {self.correlation:f}, steps {tuple(self.steps)}, ended {tuple(self.ended)}>")


class MapResult(_Drawing):
    """The result of map(): a 2-D map, its start, its fits and its figures.

    :func:`map` makes it.  :meth:`svg`, :meth:`png`, :meth:`html` and
    :meth:`save` draw the map as affimap-map draws it, with its drawing
    options (title, lines, labels, width, groups or group_by), and a
    notebook shows it (``_repr_svg_``).

    Parameters
    ----------
    d : dict
        The route's result as the compiled core returns it: the attributes
        below (high and final as dicts), and its warnings, which
        :func:`map` has issued.
    labels : list of str
        The items' labels, or an empty list when the data had none.
    mode : int, default=1
        The mode of the route, 1 to 5 (see :func:`fit`), which the drawing
        names.

    Attributes
    ----------
    coords : ndarray of shape (N, 2)
        The map.
    flat : {"neighbours", "correlation", "force"}
        How it was fitted (see :func:`map`).
    high_coords : ndarray of shape (N, via) or None
        The layout of the first fit (None without one).
    start : ndarray of shape (N, 2)
        Where the 2-D fit started: the classical scaling of the affinities,
        or the first fit's layout on its two principal axes.
    start_share : float
        The share of the first fit's variance those two axes hold (0.0
        without a first fit).
    start_bbb : float
        The exponent the classical scaling's dissimilarities
        affinity**(-1/bbb) used (bbb, or 1 when it is not positive).
    high, final : Stage or None
        The two fits (high is None without a first fit): their law, steps
        and time.  final's aaa, bbb and correlation are the law the map
        follows.
    correlation_first : float
        The correlation after the correlation fit (flat "neighbours" and
        "correlation").
    passes : tuple of int
        The passes over the pairs of the correlation fit and of the
        neighbourhood fit ((0, 0) with flat="force").
    kept : float
        The share of each item's k most related items (the highest
        affinities) that are among its k nearest on the map, averaged over
        the items (k = faithfulness_k).
    duplicates : int
        The items at distance 0 from an earlier one, drawn at its place.
    same_as : list of int
        For each item, the earlier item it is drawn at, or itself.
    bbb, exponent_derived, triangle
        The exponent both fits share, whether it was derived, and the
        triangle that set it (as :class:`FitResult`'s).
    exponent_from : {"derived by rule", "fixed by rule", "derived", "fixed"}
        Where the exponent came from: the route's rule, or the exponent
        keyword.
    exponent_why : str
        One line saying why.
    faithfulness : float
        With a first fit: the share of each item's k nearest items in its
        layout that are among its k nearest on the map, averaged (0.0
        without one).
    faithfulness_k : int
        The k of kept and faithfulness: N - 1, at most 10.
    left_out_pairs : int
        Square mode's pairs of affinity 0 left out of both fits.
    log_affinities : ndarray of shape (N * (N - 1) / 2,)
        The log affinity of every pair, in pair order (0, 1), (0, 2), ...,
        (N-2, N-1).
    affinity_seconds : float
        The wall-clock time of the affinities and the exponent.
    labels : list of str or None
        The items' labels (a DataFrame's index), else None.

    See Also
    --------
    map : The route that gives it.
    plot : The map on matplotlib axes.

    Examples
    --------
    >>> import numpy as np, affimap
    >>> rng = np.random.default_rng(0)
    >>> X = np.repeat(rng.normal(size=(3, 8)), 5, axis=0) + 0.5 * rng.normal(size=(15, 8))
    >>> m = affimap.map(X, mode="correlation")
    >>> m  # doctest: +ELLIPSIS
    <affimap.MapResult: 15 items from the classical scaling, neighbours, neighbours kept 0.900, final ...>
    >>> m.coords.shape, m.high is None, m.faithfulness_k
    ((15, 2), True, 10)
    >>> round(m.final.correlation, 2), m.exponent_from
    (-0.82, 'derived by rule')
    """

    def __init__(self, d, labels, mode=1):
        self._mode = mode
        d = dict(d)
        d["high"] = Stage(d["high"]) if d["high"] is not None else None
        d["final"] = Stage(d["final"])
        del d["warnings"]
        self.__dict__.update(d)
        self.labels = labels or None

    def _picture(self):
        f = self.final
        return self.coords, self.log_affinities, self._mode, (f.aaa, f.exp_aaa, f.bbb, f.correlation)

    def __repr__(self):
        via = f"via {self.high.dim} dimensions" if self.high is not None else "from the classical scaling"
        return (f"<affimap.MapResult: {self.coords.shape[0]} items {via}, {self.flat}, "
                f"neighbours kept {self.kept:.3f}, final {self.final!r}>")


_RULES = ("max_steps", "alpha", "momentum", "settle", "settle_window", "climbs", "second_phase")


def _stage_rules(name, defaults, given, mode):
    if given is not None and not isinstance(given, dict):
        _fail(f"{name} is {given!r} (expected a dict of some of {', '.join(_RULES)})")
    rules = dict(defaults)
    for key, value in (given or {}).items():
        if key not in _RULES:
            _fail(f"{name} has {key!r} (expected some of {', '.join(_RULES)})")
        rules[key] = value
    # The checks of fit().
    a = _fit_args(mode, 2, None, 0, rules["alpha"], rules["momentum"], rules["max_steps"], rules["settle"],
                  rules["settle_window"], rules["climbs"], None, rules["second_phase"], False, None, 1, 0,
                  "automatic")
    return dict(max_steps=a.iterations, alpha=a.alpha, momentum=a.momentum,
                settle=a.settle if a.settle > 0 else None, settle_window=a.settle_window,
                climbs="continue" if a.climbs_continue else "end", second_phase=a.second_phase)


def map(data, *, mode, flat="neighbours", corr_weight=0.01, perplexity=20.0, via=None, scale="standard",
        method=None, exponent=None, seed=0, high=None, final=None, zeros="leave-out", verbose=False, callback=None,
        callback_every=1, threads=0, kernels="automatic"):
    """Map the items of data in 2 dimensions by the route of affimap-map.

    The affinities and the exponent are computed once.  The map then
    starts from the classical scaling of the dissimilarities
    affinity**(-1/bbb), or with via from the principal axes of a fit in via
    dimensions, and is fitted in 2 dimensions as flat says.  The same data
    and keywords give the same bits on any number of threads.  The GIL is
    released while the route runs.

    Parameters
    ----------
    data : array_like or pandas.DataFrame of shape (N, M)
        The items, 3 or more, as for :func:`fit`.  A DataFrame's index
        labels the items.
    mode : {"correlation", "square", "affinities", "measurements", "distances"} or int
        How the data give the pair affinities, as for :func:`fit`.
        Required.
    flat : {"neighbours", "correlation", "force"}, default="neighbours"
        How the map is fitted.  "neighbours": the layout whose log distances
        correlate best with the log affinities, then one that also keeps
        each item's nearest neighbours (a Student-t neighbourhood fit, with
        that correlation held as a penalty); "correlation": the first
        alone; "force": affimap's force fit in 2 dimensions from the first
        fit's principal axes.
    corr_weight : float, default=0.01
        Weight of the correlation beside the neighbours, per item, 0 to
        1000000: more keeps the distances to the law, less keeps the
        neighbourhoods (flat="neighbours").
    perplexity : float, default=20.0
        The effective number of neighbours of each item, 1 to 1000000; at
        most (N - 1) / 3 is used.
    via : int or None, default=None
        None: the map starts from the classical scaling of the affinities
        (with flat="force": via=10); D: it starts from the principal axes of
        a fit in D dimensions, at least 2 (a value above N - 1 is taken as
        N - 1).
    scale : {"standard", "none"}, default="standard"
        Mode "measurements": "standard" standardises each column, "none"
        keeps the raw units (other modes take "standard" only).
    method : {None, "lbfgs", "step"}, default=None
        The first fit, when it goes on through climbs: None or "lbfgs", the
        accelerated fit (as :func:`fit`'s), or "step", the force steps.
    exponent : {None, 4.0, -1}, default=None
        None: the route's rule (the exponent derived from the affinities,
        which ``MapResult.exponent_from`` names); 4.0: fixed at 4; -1:
        derived.
    seed : int, default=0
        Seed of the random start layout of the first fit, as for
        :func:`fit`.
    high, final : dict or None, default=None
        The rules of the first and of the 2-D fit, as a dict of some of
        :func:`fit`'s keywords max_steps, alpha, momentum, settle,
        settle_window, climbs and second_phase, checked as fit() checks
        them; the rest keep the route's defaults (:func:`map_defaults`).
    zeros : {"leave-out", "refuse"}, default="leave-out"
        Square mode's pairs of affinity 0: "leave-out" (as affimap-map's)
        leaves them out of both fits, with a warning saying how many;
        "refuse" ends the route at the first.  The other modes have none.
    verbose : bool, default=False
        Write the command line's progress lines to standard error, as for
        :func:`fit`.
    callback : callable or None, default=None
        ``callback(step, force, aaa)`` during the fits' phases, as for
        :func:`fit`.
    callback_every : int, default=1
        How often callback is called, 1 or more.
    threads : int, default=0
        Threads of a step, 0 or more (0: every core).  No bit of the result
        changes with them.
    kernels : {"automatic", "plain", "sse2", "avx2"}, default="automatic"
        The arithmetic kernels of a step; all give the same bits.

    Returns
    -------
    MapResult
        The map (``coords``), its start, its fits (``high``, ``final``) and
        how well it keeps the items' neighbours (``kept``).

    Raises
    ------
    affimap.Error
        If a keyword is out of its range or not of its type (flat,
        corr_weight, perplexity, via, scale, method, exponent, seed, high,
        final, zeros, callback, callback_every, threads, kernels, and the
        rules in high and final as :func:`fit` checks them); high or final
        names a key that is none of those rules; scale="none" outside mode
        "measurements", or second_phase outside mode "square"; the data are
        refused as :func:`fit` refuses them, or hold fewer than 3 items;
        or a fit of the route fails.  The message is the one the command
        line prints.
    NotImplementedError
        If this build of affimap has no map route (built without
        affimap-plot).

    Warns
    -----
    AffimapWarning
        The command line's warnings, such as the pairs left out of both fits.

    See Also
    --------
    fit : One fit in any number of dimensions.
    map_defaults : The route's rules for its two fits.
    MapResult.svg : The map as an SVG picture.

    Examples
    --------
    >>> import numpy as np, affimap
    >>> rng = np.random.default_rng(0)
    >>> X = np.repeat(rng.normal(size=(3, 8)), 5, axis=0) + 0.5 * rng.normal(size=(15, 8))
    >>> m = affimap.map(X, mode="correlation")
    >>> m.coords.shape, m.kept
    ((15, 2), 0.9)

    Through a fit in 5 dimensions, and how faithful the map is to it:

    >>> m = affimap.map(X, mode="correlation", via=5)
    >>> m.high_coords.shape, round(m.faithfulness, 2)
    ((15, 5), 0.86)
    """
    if not hasattr(_core, "make_map"):
        raise NotImplementedError("this build of affimap has no map route (built without affimap-plot)")
    values, labels = _data(data, _SOURCE)
    m = _mode(mode)
    rule = _exponent(exponent, "for the route's rule")
    defaults = _core.map_defaults()
    if callback is not None and not callable(callback):
        _fail(f"callback is {callback!r} (expected a function of (step, force, aaa))")
    if flat not in _FLATS:
        _fail(f"flat is {flat!r} (expected one of {', '.join(repr(f) for f in _FLATS)})")
    if method not in (None, "lbfgs", "step"):
        _fail(f"method is {method!r} (expected None, \"lbfgs\" or \"step\")")
    if scale not in ("standard", "none"):
        _fail(f"scale is {scale!r} (expected \"standard\" or \"none\")")
    if scale == "none" and m != 4:
        _fail("scale=\"none\" (columns in raw units) needs mode \"measurements\"")
    for name, value, low in (("corr_weight", corr_weight, 0.0), ("perplexity", perplexity, 1.0)):
        if isinstance(value, bool) or not isinstance(value, _numbers.Real) or not low <= value <= 1e6:
            _fail(f"{name} is {value!r} (expected a number from {low:g} to 1000000)")
    with _keyword_hints():
        d = _core.make_map(values, labels, _SOURCE, m, 0 if via is None else _whole("via", via, 2), rule,
                           _whole("seed", seed, -2147483648), _stage_rules("high", defaults["high"], high, m),
                           _stage_rules("final", defaults["final"], final, m), _zeros(zeros), bool(verbose),
                           callback, _whole("callback_every", callback_every, 1), _whole("threads", threads, 0),
                           _kernels(kernels), flat, float(corr_weight), float(perplexity), scale == "standard",
                           method != "step")
    _warn(d["warnings"])
    return MapResult(d, labels, m)


def map_defaults():
    """Return the route's rules for its two fits.

    The rules :func:`map` uses for the keys its high and final dicts leave
    out: the first fit goes on through climbs until its force settles
    (1e-4 over 100 steps); the 2-D fit, which starts from a good layout,
    ends at its first climb.

    Returns
    -------
    dict
        ``{"high": rules, "final": rules}``, each rules a dict of
        max_steps, alpha, momentum, settle (None: no settle rule),
        settle_window, climbs and second_phase.  A new dict on each call.

    Raises
    ------
    NotImplementedError
        If this build of affimap has no map route (built without
        affimap-plot).

    See Also
    --------
    map : The route these rules are for.

    Examples
    --------
    >>> import affimap
    >>> rules = affimap.map_defaults()
    >>> rules["high"]["climbs"], rules["high"]["settle"], rules["final"]["climbs"]
    ('continue', 0.0001, 'end')
    >>> sorted(rules["final"])
    ['alpha', 'climbs', 'max_steps', 'momentum', 'second_phase', 'settle', 'settle_window']
    """
    if not hasattr(_core, "make_map"):
        raise NotImplementedError("this build of affimap has no map route (built without affimap-plot)")
    return _core.map_defaults()


from ._estimator import AffiMap  # noqa: E402  (needs fit() and map() above)
