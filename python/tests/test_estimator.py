"""AffiMap follows scikit-learn's estimator conventions: every check of
sklearn.utils.estimator_checks.check_estimator runs on it, in the default
correlation mode and in measurement mode; a check that cannot pass is
marked here with the reason."""
import functools

import numpy as np
import pytest

import affimap

sklearn = pytest.importorskip("sklearn")
from sklearn.utils.estimator_checks import check_estimator  # noqa: E402

if not hasattr(affimap._core, "make_map"):
    pytest.skip("built without the map route", allow_module_level=True)

# Correlation mode correlates each item's row of values.  With two values a
# row has only its direction: every pair of rows correlates +1 or -1, and a
# pair at -1 has the affinity (1 + r)**2 = 0, which no distance follows, so
# affimap refuses it (in measurement mode the same data map).  These checks
# fit data of two features, or rows of whole numbers of which one has no
# spread.
TWO_FEATURES = "correlation mode: rows of two values correlate +1 or -1, and a pair at -1 has affinity 0"
CORRELATION_XFAIL = {
    "check_estimators_fit_returns_self": TWO_FEATURES,
    "check_fit_check_is_fitted": TWO_FEATURES,
    "check_n_features_in": TWO_FEATURES,
    "check_estimators_overwrite_params": TWO_FEATURES,
    "check_fit_idempotent": TWO_FEATURES,
    "check_estimators_dtypes": "correlation mode: the check's rows of whole numbers 0 to 2 include one whose "
                               "values are all equal, which has no correlation with any other row",
}


def name_of(check):
    f = check.func if isinstance(check, functools.partial) else check
    keywords = check.keywords if isinstance(check, functools.partial) else {}
    return f.__name__ + "".join(f"({k}={v})" for k, v in sorted(keywords.items()))


def cases(estimator, xfail):
    out = []
    for est, check in check_estimator(estimator, generate_only=True):
        name = name_of(check)
        base = name.split("(")[0]
        marks = [pytest.mark.xfail(reason=xfail[base], strict=True)] if base in xfail else []
        out.append(pytest.param(est, check, id=f"{estimator.mode}-{name}", marks=marks))
    return out


FAST = dict(max_steps=200, settle=1e-3)


@pytest.mark.parametrize("estimator, check",
                         cases(affimap.AffiMap(**FAST), CORRELATION_XFAIL)
                         + cases(affimap.AffiMap(mode="measurements", **FAST), {}))
def test_check_estimator(estimator, check):
    check(estimator)


def test_every_mark_names_a_check_that_runs():
    names = {name_of(c).split("(")[0] for _, c in check_estimator(affimap.AffiMap(), generate_only=True)}
    assert set(CORRELATION_XFAIL) <= names


def test_ready_made_affinities_are_a_pairwise_mode():
    rng = np.random.default_rng(0)
    a = rng.uniform(0.1, 1.0, size=(12, 12))
    a = (a + a.T) / 2
    est = affimap.AffiMap(mode="affinities", via=None, max_steps=50)
    y = est.fit_transform(a)
    assert y.shape == (12, 2) and est.n_features_in_ == 12
    assert est._get_tags()["pairwise"] and not affimap.AffiMap()._get_tags()["pairwise"]
    assert np.array_equal(y, affimap.fit(a, mode="affinities", dim=2, max_steps=50).coords)
    with pytest.raises(ValueError, match="square matrix"):
        est.fit(a[:, :5])


def test_random_state_is_the_seed():
    rng = np.random.default_rng(2)
    X = rng.normal(size=(15, 6))
    y = affimap.AffiMap(via=None, max_steps=30, random_state=7).fit_transform(X)
    assert np.array_equal(y, affimap.fit(X, mode="correlation", dim=2, max_steps=30, seed=7).coords)
    # A RandomState draws the seed: the same state, the same map.
    a = affimap.AffiMap(via=None, max_steps=30, random_state=np.random.RandomState(1)).fit_transform(X)
    b = affimap.AffiMap(via=None, max_steps=30, random_state=np.random.RandomState(1)).fit_transform(X)
    assert np.array_equal(a, b)


def test_input_is_checked_as_scikit_learn_checks_it():
    est = affimap.AffiMap(via=None, max_steps=30)
    X = np.random.default_rng(3).normal(size=(10, 4))
    bad = X.copy()
    bad[2, 1] = np.nan
    with pytest.raises(ValueError, match="NaN"):
        est.fit(bad)
    with pytest.raises(ValueError, match="1 sample"):
        est.fit(X[:1])
    with pytest.raises(ValueError, match="1 feature"):
        est.fit(X[:, :1])
    scipy_sparse = pytest.importorskip("scipy.sparse")
    with pytest.raises(TypeError, match="sparse"):
        est.fit(scipy_sparse.csr_matrix(X))
    assert est.fit(X).n_features_in_ == 4
