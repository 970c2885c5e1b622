"""AffiMap: affimap as a scikit-learn estimator.

It subclasses sklearn.base.BaseEstimator when scikit-learn is installed
(get_params, set_params, clone, Pipeline and the input checks are then
scikit-learn's own); without it, the same methods and checks come from a
small stand-in, and scikit-learn is never required.
"""

import inspect
import numbers

import numpy as np

try:
    from sklearn.base import BaseEstimator as _Base
    from sklearn.base import TransformerMixin as _Mixin
    from sklearn.utils import check_random_state as _check_random_state
except ImportError:  # scikit-learn is optional
    _check_random_state = None

    class _Base:
        """get_params/set_params and the input check as scikit-learn's
        BaseEstimator gives them."""

        @classmethod
        def _get_param_names(cls):
            sig = inspect.signature(cls.__init__)
            return sorted(p for p in sig.parameters if p != "self")

        def get_params(self, deep=True):
            """Get the estimator's parameters, as scikit-learn's estimators give them.

            The stand-in for scikit-learn's, without scikit-learn: the
            constructor's parameters are the estimator's attributes.

            Parameters
            ----------
            deep : bool, default=True
                Taken for scikit-learn's signature; the parameters hold no
                estimators, so it changes nothing.

            Returns
            -------
            dict
                Each parameter of the constructor, by name, with its value.

            Examples
            --------
            >>> import affimap
            >>> affimap.AffiMap(via=5).get_params()["via"]
            5
            """
            return {name: getattr(self, name) for name in self._get_param_names()}

        def set_params(self, **params):
            """Set some of the estimator's parameters, as scikit-learn's estimators do.

            The stand-in for scikit-learn's, without scikit-learn: each value
            becomes the attribute of its name, for the next fit.

            Parameters
            ----------
            **params
                New values of constructor parameters, by name.

            Returns
            -------
            AffiMap
                The estimator itself.

            Raises
            ------
            ValueError
                If a name is not a parameter of the constructor.

            Examples
            --------
            >>> import affimap
            >>> affimap.AffiMap().set_params(n_components=3).n_components
            3
            """
            valid = self._get_param_names()
            for name, value in params.items():
                if name not in valid:
                    raise ValueError(f"Invalid parameter {name!r} for estimator {type(self).__name__}")
                setattr(self, name, value)
            return self

        def _validate_data(self, X, ensure_min_samples=1, ensure_min_features=1, **_):
            if hasattr(X, "toarray"):
                raise TypeError("A sparse matrix was passed, but dense data is required. "
                                "Use X.toarray() to convert to a dense numpy array.")
            X = np.asarray(X)
            if np.iscomplexobj(X):
                raise ValueError("Complex data not supported")
            X = X.astype(np.float64)
            if X.ndim != 2:
                raise ValueError(f"Expected 2D array, got {X.ndim}D array instead: reshape your data.")
            if not np.isfinite(X).all():
                raise ValueError("Input contains NaN or infinity.")
            n, m = X.shape
            if n < ensure_min_samples:
                raise ValueError(f"Found array with {n} sample(s) (shape={X.shape}) while a minimum of "
                                 f"{ensure_min_samples} is required.")
            if m < ensure_min_features:
                raise ValueError(f"Found array with {m} feature(s) (shape={X.shape}) while a minimum of "
                                 f"{ensure_min_features} is required.")
            self.n_features_in_ = m
            return X

    class _Mixin:
        pass

# Modes whose X is an N x N matrix of the items' pairs (scikit-learn's
# "pairwise" estimators, as metric="precomputed" makes them).
_PAIRWISE = ("square", "affinities", "distances")


class AffiMap(_Mixin, _Base):
    """Maps the rows of X (the items) in n_components dimensions.

    affimap as a scikit-learn estimator (a transformer): ``fit``,
    ``fit_transform``, ``embedding_``, ``get_params`` and ``set_params``,
    usable in a Pipeline and with ``clone``.  With scikit-learn installed
    it is one of its estimators, and X is checked as scikit-learn checks
    it (no NaN, infinity, sparse matrix or single sample); without it, the
    same methods and checks come from a small stand-in.

    Parameters
    ----------
    n_components : int, default=2
        Dimensions of the embedding.
    via : int or None, default=10
        With n_components=2, the route of :func:`affimap.map`: a fit in
        `via` dimensions (at least 2; above N - 1 taken as N - 1), its
        principal axes, a fit in 2 dimensions from there.  None, or
        n_components other than 2: one fit in n_components dimensions
        (:func:`affimap.fit`).
    mode : {"correlation", "square", "affinities", "measurements", "distances"}, default="correlation"
        How X gives the pair affinities: "correlation" (rows of values),
        "measurements" (rows of measurements, 1 / Euclidean distance),
        "affinities" (X is an N x N matrix of ready-made positive
        affinities, the command line's -m3, as scikit-learn's
        metric="precomputed"), "distances" (an N x N matrix of distances)
        or "square" (an N x N count matrix).
    exponent : {None, 4.0}, default=None
        None: derived from the affinities; 4.0: fixed.
    random_state : int, RandomState instance or None, default=0
        Seed of the random start layout: an int is the command line's -r;
        None or a RandomState draws one at each fit.
    max_steps : int or None, default=None
        When given, the most steps in each phase of every fit.
    alpha : float or None, default=None
        When given, the step-size factor of every fit.
    momentum : float or None, default=None
        When given, the share of the previous step's forces in every fit.
    settle : float or None, default=None
        When given, the settle rule of every fit (a fraction between 0 and
        1).
    climbs : {None, "end", "continue"}, default=None
        When given, the climbing rule of every fit.  Unset, each fit keeps
        its own: :func:`affimap.fit`'s "end", or the route's rules
        (:func:`affimap.map_defaults`).
    threads : int, default=0
        Threads of a step (0: the machine's cores); no bit of the result
        changes with them.

    Attributes
    ----------
    embedding_ : ndarray of shape (n_samples, n_components)
    n_features_in_ : int
    feature_names_in_ : ndarray of str, when X was a DataFrame with string
        column names (with scikit-learn)
    result_ : MapResult or FitResult
    aaa_, bbb_, correlation_ : float
        The law the final fit follows and its correlation.

    See Also
    --------
    affimap.map : The route of the 2-D embedding.
    affimap.fit : The fit of any other number of dimensions.

    Examples
    --------
    >>> import numpy as np, affimap
    >>> rng = np.random.default_rng(0)
    >>> X = np.repeat(rng.normal(size=(3, 8)), 5, axis=0) + 0.5 * rng.normal(size=(15, 8))
    >>> est = affimap.AffiMap(via=5)
    >>> est.fit_transform(X).shape
    (15, 2)
    >>> type(est.result_).__name__, round(est.correlation_, 2)
    ('MapResult', -0.82)

    Three dimensions, by one fit that goes on through climbs:

    >>> est = affimap.AffiMap(n_components=3, climbs="continue").fit(X)
    >>> type(est.result_).__name__, est.embedding_.shape
    ('FitResult', (15, 3))
    """

    def __init__(self, n_components=2, via=10, mode="correlation", exponent=None, random_state=0, max_steps=None,
                 alpha=None, momentum=None, settle=None, climbs=None, threads=0):
        self.n_components = n_components
        self.via = via
        self.mode = mode
        self.exponent = exponent
        self.random_state = random_state
        self.max_steps = max_steps
        self.alpha = alpha
        self.momentum = momentum
        self.settle = settle
        self.climbs = climbs
        self.threads = threads

    def _more_tags(self):
        return {"pairwise": self.mode in _PAIRWISE}

    def _rules(self):
        given = dict(max_steps=self.max_steps, alpha=self.alpha, momentum=self.momentum, settle=self.settle,
                     climbs=self.climbs)
        return {k: v for k, v in given.items() if v is not None}

    def _seed(self):
        rs = self.random_state
        if isinstance(rs, numbers.Integral) and not isinstance(rs, bool):
            return int(rs)
        if _check_random_state is not None:
            rs = _check_random_state(rs)
        elif rs is None:
            rs = np.random.mtrand._rand
        elif not isinstance(rs, np.random.RandomState):
            raise ValueError(f"random_state is {rs!r} (expected an int, a numpy RandomState or None)")
        return int(rs.randint(np.iinfo(np.int32).max))

    def fit(self, X, y=None):
        """Fit the embedding of X.

        Sets ``embedding_``, ``result_``, ``aaa_``, ``bbb_`` and
        ``correlation_``, and ``n_features_in_``.  A DataFrame's index
        labels the items of ``result_``.

        Parameters
        ----------
        X : array_like or pandas.DataFrame of shape (n_samples, n_features)
            The items, 2 or more: rows of values (modes "correlation", with
            2 or more values a row, and "measurements"), or an N x N matrix
            of the items' pairs (modes "affinities", "distances",
            "square").
        y : Ignored
            Not used, present for the API's consistency (Pipeline).

        Returns
        -------
        AffiMap
            The estimator itself, fitted.

        Raises
        ------
        ValueError
            If X fails the input checks (not 2-D, not finite, sparse, too
            few samples or features, not square in a pairwise mode), or
            n_components is not a whole number of 1 or more.
        affimap.Error
            If the fit refuses its arguments or the data (a ValueError too),
            as :func:`affimap.fit` and :func:`affimap.map` do.

        See Also
        --------
        fit_transform : Fit, and return the embedding.

        Examples
        --------
        >>> import numpy as np, affimap
        >>> rng = np.random.default_rng(0)
        >>> X = np.repeat(rng.normal(size=(3, 8)), 5, axis=0) + 0.5 * rng.normal(size=(15, 8))
        >>> est = affimap.AffiMap(via=5).fit(X)
        >>> est.embedding_.shape, est.n_features_in_
        ((15, 2), 8)
        """
        from . import fit as _fit
        from . import map as _map
        labels = [str(x) for x in X.index] if hasattr(X, "index") and hasattr(X, "to_numpy") else []
        # Correlation mode correlates each row's values: a row needs two.
        values = self._validate_data(X, dtype=np.float64, ensure_min_samples=2,
                                     ensure_min_features=2 if self.mode == "correlation" else 1)
        if self.mode in _PAIRWISE and values.shape[0] != values.shape[1]:
            raise ValueError(f"mode {self.mode!r} takes X as a square matrix of the items' pairs "
                             f"(got shape {values.shape})")
        n = self.n_components
        if isinstance(n, bool) or not isinstance(n, numbers.Integral) or n < 1:
            raise ValueError(f"n_components is {n!r} (expected a whole number of dimensions, 1 or more)")
        rules = self._rules()
        seed = self._seed()
        if self.via is not None and self.n_components == 2:
            r = _map(values, mode=self.mode, via=self.via, exponent=self.exponent, seed=seed, high=rules,
                     final=rules, threads=self.threads)
            final = r.final
        else:
            r = _fit(values, mode=self.mode, dim=self.n_components, exponent=self.exponent, seed=seed,
                     threads=self.threads, **rules)
            final = r
        r.labels = labels or None
        self.result_ = r
        self.embedding_ = r.coords
        self.aaa_, self.bbb_, self.correlation_ = final.aaa, final.bbb, final.correlation
        return self

    def fit_transform(self, X, y=None):
        """Fit the embedding of X and return it.

        The same as ``fit(X).embedding_``.

        Parameters
        ----------
        X : array_like or pandas.DataFrame of shape (n_samples, n_features)
            The items, as for :meth:`fit`.
        y : Ignored
            Not used, present for the API's consistency (Pipeline).

        Returns
        -------
        ndarray of shape (n_samples, n_components)
            The embedding, ``embedding_``.

        Raises
        ------
        ValueError
            If X or a parameter is refused, as by :meth:`fit` (affimap.Error
            is a ValueError).

        See Also
        --------
        fit : Fit the embedding, and return the estimator.

        Examples
        --------
        >>> import numpy as np, affimap
        >>> rng = np.random.default_rng(0)
        >>> X = np.repeat(rng.normal(size=(3, 8)), 5, axis=0) + 0.5 * rng.normal(size=(15, 8))
        >>> affimap.AffiMap(n_components=3, climbs="continue").fit_transform(X).shape
        (15, 3)
        """
        return self.fit(X, y).embedding_
