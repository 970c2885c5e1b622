"""The type stubs of the compiled core (affimap/_core.pyi) name what the
module has: its functions with their parameters, and FitArgs' fields."""
import ast
import pathlib
import re

import affimap
from affimap import _core

STUB = ast.parse((pathlib.Path(affimap.__file__).parent / "_core.pyi").read_text())


def stub_functions():
    return {f.name: [a.arg for a in f.args.args] for f in STUB.body if isinstance(f, ast.FunctionDef)}


def test_every_function_has_its_parameters():
    stubs = stub_functions()
    names = [n for n in dir(_core) if not n.startswith("_") and callable(getattr(_core, n))
             and not isinstance(getattr(_core, n), type)]
    assert set(names) <= set(stubs), set(names) - set(stubs)
    for name in names:
        if not hasattr(_core, name):
            continue
        # pybind11's docstring starts with the signature: name(a: T, b: T = ...) -> R
        first = getattr(_core, name).__doc__.splitlines()[0]
        params = re.findall(r"(\w+): ", first[first.index("(") + 1:first.rindex(") ->")])
        assert stubs[name] == params, (name, stubs[name], params)


def test_fit_args_fields():
    cls = next(c for c in STUB.body if isinstance(c, ast.ClassDef) and c.name == "FitArgs")
    fields = {s.target.id for s in cls.body if isinstance(s, ast.AnnAssign)}
    assert fields == {n for n in dir(_core.FitArgs()) if not n.startswith("_")}


def test_constants_are_stubbed():
    constants = {s.target.id for s in STUB.body if isinstance(s, ast.AnnAssign) and s.target.id.isupper()}
    assert constants == {n for n in dir(_core) if n.isupper()}
