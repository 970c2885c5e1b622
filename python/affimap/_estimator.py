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
    """Maps the rows of X in n_components dimensions (2 by default).

    With via > n_components the layout is first fitted in via dimensions,
    and the map fitted from its principal axes (affimap.map); via=None or
    via <= n_components fits in n_components dimensions at once.  The other
    parameters are those of affimap.fit.

    After fit(X): embedding_ (n_samples x n_components), result_ (the
    FitResult of the final fit), aaa_, bbb_, correlation_.
    """

    def __init__(self, n_components=2, via=10, mode="correlation", exponent=None, seed=0, alpha=0.1,
                 momentum=0.0, max_steps=50000, settle=None, climbs="end", threads=0):
        self.n_components = n_components
        self.via = via
        self.mode = mode
        self.exponent = exponent
        self.seed = seed
        self.alpha = alpha
        self.momentum = momentum
        self.max_steps = max_steps
        self.settle = settle
        self.climbs = climbs
        self.threads = threads

    def _options(self):
        return dict(mode=self.mode, exponent=self.exponent, seed=self.seed, alpha=self.alpha,
                    momentum=self.momentum, max_steps=self.max_steps, settle=self.settle,
                    climbs=self.climbs, threads=self.threads)

    def fit(self, X, y=None):
        from . import map as _map
        m = _map(X, dim=self.n_components, via=self.via, **self._options())
        self.result_ = m.result
        self.embedding_ = m.coords
        self.aaa_ = m.result.aaa
        self.bbb_ = m.result.bbb
        self.correlation_ = m.result.correlation
        self.n_features_in_ = m.result.raw_affinities.shape[0] if self.mode == "square" else _width(X)
        return self

    def fit_transform(self, X, y=None):
        return self.fit(X, y).embedding_


def _width(X):
    shape = getattr(X, "shape", None)
    if shape is not None and len(shape) == 2:
        return shape[1]
    return len(X[0])
