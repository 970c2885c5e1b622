"""AffiMap: affimap as a scikit-learn style estimator.

It subclasses sklearn.base.BaseEstimator when scikit-learn is installed
(get_params, set_params, clone and Pipeline then work as for any
estimator); without it, the same methods come from a small stand-in, and
scikit-learn is never required.
"""

import inspect

try:
    from sklearn.base import BaseEstimator as _Base
    from sklearn.base import TransformerMixin as _Mixin
except ImportError:  # scikit-learn is optional
    class _Base:
        """get_params/set_params as scikit-learn's BaseEstimator gives them."""

        @classmethod
        def _get_param_names(cls):
            sig = inspect.signature(cls.__init__)
            return sorted(p for p in sig.parameters if p != "self")

        def get_params(self, deep=True):
            return {name: getattr(self, name) for name in self._get_param_names()}

        def set_params(self, **params):
            valid = self._get_param_names()
            for name, value in params.items():
                if name not in valid:
                    raise ValueError(f"Invalid parameter {name!r} for estimator {type(self).__name__}")
                setattr(self, name, value)
            return self

    class _Mixin:
        pass


class AffiMap(_Mixin, _Base):
    """Maps the rows of X (the items) in n_components dimensions.

    n_components=2 with via > 2 takes the route of affimap.map: a fit in
    via dimensions, its principal axes, a fit in 2 dimensions from there.
    Otherwise (via=None, or n_components other than 2) one fit in
    n_components dimensions (affimap.fit).  mode "correlation" fits rows of
    values; mode "square" takes X as an N x N count matrix.  The other
    parameters are those of affimap.fit and affimap.map (max_steps, alpha,
    momentum, settle and climbs, when given, set both fits' rules).

    After fit(X): embedding_ (n_samples x n_components), result_ (the
    MapResult or FitResult), aaa_, bbb_, correlation_ (of the final fit).
    """

    def __init__(self, n_components=2, via=10, mode="correlation", exponent=None, seed=0, max_steps=None,
                 alpha=None, momentum=None, settle=None, climbs=None, threads=0):
        self.n_components = n_components
        self.via = via
        self.mode = mode
        self.exponent = exponent
        self.seed = seed
        self.max_steps = max_steps
        self.alpha = alpha
        self.momentum = momentum
        self.settle = settle
        self.climbs = climbs
        self.threads = threads

    def _rules(self):
        given = dict(max_steps=self.max_steps, alpha=self.alpha, momentum=self.momentum, settle=self.settle,
                     climbs=self.climbs)
        return {k: v for k, v in given.items() if v is not None}

    def fit(self, X, y=None):
        from . import fit as _fit
        from . import map as _map
        rules = self._rules()
        if self.via is not None and self.n_components == 2:
            r = _map(X, mode=self.mode, via=self.via, exponent=self.exponent, seed=self.seed, high=rules,
                     final=rules, threads=self.threads)
            final = r.final
        else:
            r = _fit(X, mode=self.mode, dim=self.n_components, exponent=self.exponent, seed=self.seed,
                     threads=self.threads, **rules)
            final = r
        self.result_ = r
        self.embedding_ = r.coords
        self.aaa_, self.bbb_, self.correlation_ = final.aaa, final.bbb, final.correlation
        self.n_features_in_ = _width(X)
        return self

    def fit_transform(self, X, y=None):
        return self.fit(X, y).embedding_


def _width(X):
    shape = getattr(X, "shape", None)
    if shape is not None and len(shape) == 2:
        return shape[1]
    return len(X[0])
