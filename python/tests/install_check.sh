#!/bin/sh
# `cmake --install` into a scratch prefix puts the Python package under
# PREFIX/LIBDIR, says the one line to set for a prefix the interpreter does
# not search, and the package imports and fits from there:
# install_check.sh BUILDDIR PREFIX PYTHON PACKAGEDIR
set -u
build=$1 prefix=$2 python=$3 dir=$2/$4
rm -rf "$prefix"
log=$(cmake --install "$build" --prefix "$prefix") || { echo "cmake --install failed"; exit 1; }
fail=0
[ -f "$dir/affimap/__init__.py" ] || { echo "not installed: $dir/affimap/__init__.py"; fail=1; }
ls "$dir"/affimap/_core*.so >/dev/null 2>&1 || { echo "not installed: $dir/affimap/_core*.so"; fail=1; }
echo "$log" | grep -qF "export PYTHONPATH=$dir" || { echo "no PYTHONPATH line in: $log"; fail=1; }
cd "$prefix" && PYTHONPATH="$dir" "$python" -c "
import affimap, numpy as np
assert affimap.__file__.startswith('$dir'), affimap.__file__
r = affimap.fit(np.arange(20.0).reshape(5, 4) ** 1.5, mode='correlation', dim=2, max_steps=10)
assert r.coords.shape == (5, 2)
" || fail=1
exit $fail
