"""affimap: maps of what is related to what, from Python.

Places items as points whose distances follow their pair affinities through
the power law  affinity = exp(aaa) * distance**-bbb,  with the same library
and the same steps as the ``affimap`` command line: a fit of an array gives
the layout that ``affimap`` prints for the same data in a file, to the bit.

    >>> import numpy as np, affimap
    >>> r = affimap.fit(np.random.default_rng(0).normal(size=(20, 8)), mode="correlation", dim=2)
    >>> r.coords.shape
    (20, 2)

Functions: :func:`affinities`, :func:`fit`, :func:`map`; the estimator
:class:`AffiMap` (scikit-learn style).  Bad input and data that cannot be
fitted raise :class:`Error`, a ``ValueError`` whose text is the message the
command line prints; where the fault is in the data, its attributes ``file``,
``line``, ``item`` and ``value`` name the source, the line, the item (row)
and the value at fault.  Data rows are named in messages as the lines of a
data file would be: row i is line i + 2, after the dimension line.
"""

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


class AffimapWarning(UserWarning):
    """A warning the command line would print on standard error."""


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


def _warn(lines):
    for line in lines.splitlines():
        for flag, keyword in _KEYWORDS:
            line = line.replace(flag, keyword)
        _warnings.warn(line, AffimapWarning, stacklevel=3)


def affinities(X, mode="correlation", *, threads=0):
    """The pair affinities of the rows of X: (raw, processed), two N x N
    arrays.  Raw: the rows' Pearson correlations (mode "correlation"), or
    each row's Good-Turing smoothed probabilities (mode "square", X an N x N
    count matrix).  Processed: what the fit takes, (1 + r)**2, or in square
    mode both directions of a pair given their sum times (N - 1) / 2.  A row
    without spread gives NaN here and is refused by fit()."""
    values, labels = _data(X, _SOURCE)
    raw, processed, warnings = _core.affinities(values, _mode(mode), labels, _SOURCE,
                                                _whole("threads", threads, 0))
    _warn(warnings)
    return raw, processed


class FitResult(_Drawing):
    """The result of a fit.

    coords          N x dim layout, centred, at mean pair distance 1
    distances       N x N pair distances of the layout
    aaa, bbb        the fitted law: affinity = exp(aaa) * distance**-bbb
    exp_aaa         exp(aaa)
    correlation     of the log affinities with the log distances (NaN
                    when every affinity is the same)
    exponent_derived  bbb came from the triangle search (else fixed at 4)
    triangle        the triangle that set bbb, (0, 0, 0) when none did
    maxd, mind      (distance, i, j): the largest and smallest pair distance
    steps           moving steps of each phase, one or two (method
                    "lbfgs": passes over the pairs)
    ended           how each phase ended: "iterations", "climbed" (the
                    force rose), "still" (no force at the start), "settled",
                    "ran away" or "not finite" (climbs="continue": the phase
                    went back to an earlier layout), or "skipped" (a second
                    phase with no pair to fit)
    raw_affinities, affinities  the raw and processed pair affinities
    labels          the rows' labels (a DataFrame's index), else None

    With 2 or more dimensions, svg(), png() and save("map.svg" | "map.png")
    draw the layout as affimap-plot draws a run's (on its two principal axes
    above 2 dimensions), and a notebook shows it (_repr_svg_).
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
    if exponent is None:
        a.derive = True
    elif isinstance(exponent, _numbers.Real) and exponent == 4:
        a.derive = False
    else:
        _fail(f"exponent is {exponent!r} (expected None, to derive it from the affinities, or 4.0)")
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
    """Fits the items of data in dim dimensions and returns a FitResult.

    data: N rows of values (mode "correlation"), or an N x N count matrix
    (mode "square"); a 2-D array-like or a pandas DataFrame, whose index
    then labels the items.  The keywords are the command line's options:

    dim             dimensions of the layout (0: N - 1)            -dK
    exponent        None: derived from the affinities; 4.0: fixed  -b
    seed            seed of the random start layout                -rK
    alpha           step-size factor                               -aX
    momentum        share of the previous step's forces            -sX
    max_steps       most steps in each phase                       -iK
    settle          also end a phase once its force has fallen by less than
                    this fraction over settle_window steps         --settle
    climbs          "end": a climbing step ends the phase; "continue":
                    the phase goes on through climbs, and settles at
                    1e-4 over 100 steps unless settle says otherwise --climbs
    method          "step": the force steps; "lbfgs": the accelerated fit,
                    L-BFGS on the fit's energy, which ends at T/F <= 1e-3
                    in about a tenth of the passes (max_steps then limits
                    its passes; alpha, momentum, settle and climbs do not
                    apply); None: "lbfgs" when climbs is "continue", else
                    "step"                                     --fit
    start           a start layout (N x dim array) or co-ordinates file  -c
    second_phase    square mode: a second phase without the zero counts  -g
    zeros           square mode's pairs of affinity 0: "refuse" ends the fit
                    at the first; "leave-out" leaves them out of the fit
                    (with a warning saying how many)       --zeros
    verbose         print the progress lines to standard error
    callback        callback(step, force, aaa) every callback_every steps of
                    each phase (step counts from 1 in each; with "lbfgs",
                    every callback_every refreshes); an exception it
                    raises ends the fit and propagates
    threads         threads of a step (0: every core; AFFIMAP_THREADS, which
                    the command lines read, is not read here)
    kernels         "automatic", "plain", "sse2" or "avx2" (same bits)

    The GIL is released while the fit runs.  Raises Error, with the command
    line's message, when the data cannot be fitted.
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
    d = _core.fit(values, labels, _SOURCE, args)
    _warn(d["warnings"])
    return FitResult(d, labels, args.mode)


class Stage:
    """One fit of the route of map(): coords, aaa, bbb, exp_aaa, correlation,
    maxd, mind, steps (moving steps of each phase), all_steps (climbing ones
    too), ended (as FitResult.ended) and seconds (wall-clock time)."""

    def __init__(self, d):
        self.__dict__.update(d)

    @property
    def dim(self):
        return self.coords.shape[1]

    def __repr__(self):
        return (f"<affimap.Stage: {self.dim} dimensions, aaa {self.aaa:f}, bbb {self.bbb:f}, "
                f"correlation {self.correlation:f}, steps {tuple(self.steps)}, ended {tuple(self.ended)}>")


class MapResult(_Drawing):
    """The result of map().

    coords          N x 2: the map
    flat            how it was fitted: "neighbours", "correlation" or "force"
    high_coords     N x via: the layout of the first fit (None without one)
    start           N x 2: where the 2-D fit started: the classical scaling
                    of the affinities, or the first fit's layout on its two
                    principal axes
    start_share     the share of that layout's variance those axes hold
    high, final     the two fits (Stage; high is None without a first fit):
                    their model line, steps and time; final's aaa, bbb and
                    correlation are the law the map follows
    correlation_first, passes   the correlation after the correlation fit,
                    and the passes over the pairs of each objective
    kept            the share of each item's k most related items that are
                    among its k nearest on the map, averaged
    duplicates, same_as  items at distance 0 from an earlier one, drawn at
                    its place (same_as[i]: that item, or i)
    bbb, exponent_derived, triangle  the exponent both fits share
    exponent_from, exponent_why      where it came from, and why
    faithfulness    the share of each item's k nearest items in the first
                    layout that are among its k nearest on the map
                    (k = faithfulness_k, at most 10), averaged
    left_out_pairs  square mode's pairs of affinity 0 left out of both fits
    log_affinities  the log affinity of every pair, in pair order (0, 1),
                    (0, 2), ..., (N-2, N-1)
    labels          the rows' labels (a DataFrame's index), else None

    svg(), png() and save("map.svg" | "map.png") draw the map as affimap-map
    draws it, with its drawing options (title, lines, labels, width, groups
    or group_by), and a notebook shows it (_repr_svg_).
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
    """A 2-D map of the items of data by the route of affimap-map.  Returns a
    MapResult.

    data, mode, seed, threads, kernels, verbose, callback: as for fit().
    flat            "neighbours" (the default): the layout whose log
                    distances correlate best with the log affinities, then
                    one that also keeps each item's nearest neighbours;
                    "correlation": the first alone; "force": affimap's force
                    fit in 2 dimensions from the first fit's principal axes
    corr_weight     weight of the correlation beside the neighbours, per item
    perplexity      the effective number of neighbours of each item
    via             None: the map starts from the classical scaling of the
                    affinities (with "force": via=10); D: it starts from the
                    principal axes of a fit in D dimensions (at most N - 1,
                    at least 2)
    scale           mode "measurements": "standard" standardises each column,
                    "none" keeps the raw units
    method          the first fit, when it goes on through climbs: None or
                    "lbfgs", the accelerated fit (as fit()'s), or "step", the
                    force steps
    exponent        None: the route's rule (derived from the affinities);
                    4.0: fixed; -1: derived
    high, final     the rules of the first and of the 2-D fit, as a dict of
                    some of fit()'s keywords max_steps, alpha, momentum,
                    settle, settle_window, climbs, second_phase; the rest
                    keep the route's defaults (map_defaults())
    zeros           square mode's pairs of affinity 0: "leave-out" (the
                    default, as affimap-map's) leaves them out of both fits,
                    with a warning saying how many; "refuse" ends the route
                    at the first.  The other mode has none.

    Raises Error, with the command line's message, when the data cannot be
    fitted.
    """
    if not hasattr(_core, "make_map"):
        raise NotImplementedError("this build of affimap has no map route (built without affimap-plot)")
    values, labels = _data(data, _SOURCE)
    m = _mode(mode)
    if exponent is None:
        bbb = None
    elif isinstance(exponent, _numbers.Real) and not isinstance(exponent, bool) and exponent in (4, -1):
        bbb = float(exponent)
    else:
        _fail(f"exponent is {exponent!r} (expected None, for the route's rule, 4.0 or -1)")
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
    d = _core.make_map(values, labels, _SOURCE, m, 0 if via is None else _whole("via", via, 2), bbb,
                       _whole("seed", seed, -2147483648), _stage_rules("high", defaults["high"], high, m),
                       _stage_rules("final", defaults["final"], final, m), _zeros(zeros), bool(verbose), callback,
                       _whole("callback_every", callback_every, 1), _whole("threads", threads, 0), _kernels(kernels), flat,
                       float(corr_weight), float(perplexity), scale == "standard", method != "step")
    _warn(d["warnings"])
    return MapResult(d, labels, m)


def map_defaults():
    """The route's rules for its two fits: {"high": {...}, "final": {...}}."""
    if not hasattr(_core, "make_map"):
        raise NotImplementedError("this build of affimap has no map route (built without affimap-plot)")
    return _core.map_defaults()


from ._estimator import AffiMap  # noqa: E402  (needs fit() and map() above)
