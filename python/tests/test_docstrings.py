"""The package's documentation: every public function, class and method has
a numpydoc docstring that numpydoc's own validation passes, its Parameters
are its signature's, and every example runs and prints what its docstring
says."""
import doctest
import inspect
import re
import sys
import warnings

import pytest

import affimap
import affimap._draw
import affimap._estimator

MODULES = (affimap, affimap._draw, affimap._estimator)

# numpydoc's checks that the package's docstrings do not follow, and why.
IGNORED = {
    # The summary opens on the line of the opening quotes, as PEP 257 writes
    # it and the project's other docstrings do.
    "GL01",
    # See Also only where a related name helps: a property (dim) has none.
    "SA01",
}


def public_names():
    """affimap.NAME for each name of __all__, and affimap.CLASS.NAME for each
    public method and property of its classes that the package defines (not
    those that scikit-learn's base classes give AffiMap)."""
    names = []
    for name in affimap.__all__:
        obj = getattr(affimap, name)
        names.append(f"affimap.{name}")
        if not inspect.isclass(obj):
            continue
        for attr in sorted(dir(obj)):
            if attr.startswith("_"):
                continue
            member = inspect.getattr_static(obj, attr)
            function = member.fget if isinstance(member, property) else member
            if inspect.isfunction(function) and function.__module__.startswith("affimap"):
                names.append(f"affimap.{name}.{attr}")
    return names


def resolve(name):
    """The object a public name stands for (a property's getter)."""
    obj = affimap
    for part in name.split(".")[1:]:
        obj = inspect.getattr_static(obj, part)
    return obj.fget if isinstance(obj, property) else obj


def is_property(name):
    owner, attr = name.rsplit(".", 1)
    return owner != "affimap" and isinstance(inspect.getattr_static(resolve(owner), attr), property)


NAMES = public_names()


def section(doc, title):
    """The lines of a docstring's section, or None when it has none."""
    m = re.search(rf"^{title}\n-+\n(.*?)(?=^\S[^\n]*\n-+\n|\Z)", doc, re.S | re.M)
    return m.group(1).splitlines() if m else None


def test_the_public_names_are_all_there():
    for name in ("affimap.fit", "affimap.map", "affimap.plot", "affimap.Error", "affimap.AffiMap.fit",
                 "affimap.FitResult.svg", "affimap.MapResult.save", "affimap.MapResult.png", "affimap.Stage.dim"):
        assert name in NAMES


@pytest.mark.parametrize("name", NAMES)
def test_numpydoc_validates(name):
    validate = pytest.importorskip("numpydoc.validate").validate
    errors = [f"{code}: {message}" for code, message in validate(name)["errors"] if code not in IGNORED]
    assert errors == []


@pytest.mark.parametrize("name", NAMES)
def test_the_sections_fit_the_signature(name):
    # Without numpydoc too: Parameters names the signature's parameters in
    # order, a function that returns a value has Returns, and each docstring
    # has examples.
    obj = resolve(name)
    doc = inspect.getdoc(obj)
    assert doc and section(doc, "Examples") and ">>> " in doc
    try:
        signature = inspect.signature(obj)
    except ValueError:  # the exception classes
        return
    stars = {inspect.Parameter.VAR_POSITIONAL: "*", inspect.Parameter.VAR_KEYWORD: "**"}
    params = [stars.get(p.kind, "") + p.name for p in signature.parameters.values() if p.name not in ("self", "cls")]
    lines = section(doc, "Parameters") or []
    documented = [n.strip() for line in lines if line and not line.startswith(" ")
                  for n in line.split(" : ")[0].split(",")]
    assert documented == params
    # A property is documented as the value it is, without Returns.
    if inspect.isfunction(obj) and not is_property(name) and re.search(r"^\s+return \S", inspect.getsource(obj), re.M):
        assert section(doc, "Returns")


def doctests():
    finder = doctest.DocTestFinder()
    tests = [t for module in MODULES for t in finder.find(module) if t.examples]
    return sorted(tests, key=lambda t: t.name)


TESTS = doctests()


def test_every_public_name_has_its_examples_run():
    run = {t.docstring for t in TESTS}
    for name in NAMES:
        assert resolve(name).__doc__ in run, name


@pytest.mark.parametrize("test", TESTS, ids=[t.name for t in TESTS])
def test_the_examples_run(test):
    if any("import matplotlib" in e.source for e in test.examples):
        pytest.importorskip("matplotlib")
    if not hasattr(affimap._core, "make_map") and any(re.search(r"\.map\(|\.map_defaults\(|AffiMap\(", e.source)
                                                      for e in test.examples):
        pytest.skip("built without the map route")
    report = []
    try:
        with warnings.catch_warnings():
            # An example that warns unasked is a bad example (the warning
            # class's own example records the warning it shows).
            warnings.simplefilter("error", affimap.AffimapWarning)
            result = doctest.DocTestRunner().run(test, out=report.append)
    finally:
        if "matplotlib.pyplot" in sys.modules:
            sys.modules["matplotlib.pyplot"].close("all")
    assert result.failed == 0, "".join(report)
    assert result.attempted == len(test.examples)
