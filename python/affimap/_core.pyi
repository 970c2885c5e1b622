# Types of affimap._core, the compiled core (python/module.cpp).  The
# package's own functions (affimap.fit, affimap.map, ...) check and convert
# their arguments before they call these.
from typing import Any, Callable, Optional

import numpy as np
import numpy.typing as npt

__version__: str

class Error(ValueError):
    """A refusal, with the message the command line prints for it.

    file, line, item, value and output name the input at fault, its line,
    the item and value at fault, and what the command line writes to
    standard output before the message; they are set on the refusals of
    this module (the package's own argument checks raise the class with the
    message alone, and the attributes keep their class defaults).
    """

    # Where the fault is, where the refusal knows it: the data's source and
    # its 1-based line (0: none), the 0-based item (-1: none) and the
    # offending value as text ("": none).  output: the text the command line
    # would print on standard output first.
    file: str
    line: int
    item: int
    value: str
    output: str

class FitArgs:
    mode: int
    dim: int
    exponent: str  # "automatic", "derive" or "fixed"
    seed: int
    alpha: float
    momentum: float
    iterations: int
    settle: float
    settle_window: int
    climbs_continue: bool
    lbfgs: bool
    start: Optional[npt.NDArray[np.float64]]
    start_path: str
    second_phase: bool
    leave_out_zeros: bool
    verbose: bool
    callback: Optional[Callable[[int, float, float], Any]]
    callback_every: int
    threads: int
    kernels: str
    def __init__(self) -> None: ...

def affinities(
    values: npt.ArrayLike, mode: int, labels: list[str], source: str, threads: int = 0
) -> tuple[npt.NDArray[np.float64], npt.NDArray[np.float64], str]: ...
def fit(values: npt.ArrayLike, labels: list[str], source: str, args: FitArgs) -> dict[str, Any]: ...

# Only in a build with the map route (affimap-plot's library).
def map_defaults() -> dict[str, dict[str, Any]]: ...
def make_map(
    values: npt.ArrayLike,
    labels: list[str],
    source: str,
    mode: int,
    via: int,
    exponent: str,
    seed: int,
    high: dict[str, Any],
    final: dict[str, Any],
    leave_out_zeros: bool,
    verbose: bool,
    callback: Optional[Callable[[int, float, float], Any]],
    callback_every: int,
    threads: int,
    kernels: str,
    flat: str,
    corr_weight: float,
    perplexity: float,
    standardise: bool,
    accelerated: bool,
) -> dict[str, Any]: ...
def draw_svg(
    coords: npt.ArrayLike,
    labels: list[str],
    logaff: npt.ArrayLike,
    mode: int,
    aaa: float,
    exp_aaa: float,
    bbb: float,
    correlation: float,
    title: str,
    lines: int,
    label_mode: int,
    width: int,
    groups: Optional[list[str]],
    group_by: Optional[str],
    page: bool = False,
) -> str: ...
def svg_to_png(svg: str, dpi: int) -> bytes: ...

# The PNG resolutions svg_to_png takes: (lowest, highest, default) dots per inch.
PNG_DPI: tuple[int, int, int]
