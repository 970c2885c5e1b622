#!/bin/sh
# The Python package as a user installs it: a copy of the source tree
# (without build trees) builds a wheel offline with Debian's packages, the
# wheel installs into a fresh `python3 -m venv --system-site-packages`, and
# a short script as the README shows it maps the bundled digits from there,
# to the bit as the build tree's module maps them:
# wheel_check.sh SOURCEDIR WORKDIR PYTHON BUILDDIR
set -u
source=$1 work=$2 python=$3 build=$4
rm -rf "$work"
mkdir -p "$work/src" || exit 1
(cd "$source" && tar --exclude='./build' --exclude='./build-*' --exclude='./.git' --exclude='./dist' \
   --exclude='*.egg-info' --exclude='__pycache__' -cf - .) | tar -C "$work/src" -xf - || { echo "cannot copy $source"; exit 1; }
if ! "$python" -m pip wheel --no-build-isolation --no-deps --no-index -w "$work/dist" "$work/src" >"$work/wheel.log" 2>&1; then
  tail -40 "$work/wheel.log"; echo "pip wheel failed (the whole log: $work/wheel.log)"; exit 1
fi
wheel=$(ls "$work"/dist/affimap-*.whl 2>/dev/null)
[ -n "$wheel" ] || { echo "no wheel in $work/dist"; exit 1; }
"$python" -m venv --system-site-packages "$work/venv" || { echo "python3 -m venv failed"; exit 1; }
"$work/venv/bin/python" -m pip install --no-index --no-deps "$wheel" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "pip install of $wheel failed"; exit 1; }
version=$(sed -n 's/^project(affimap VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
cd "$work" && "$work/venv/bin/python" - "$source/examples/digits500.txt" "$work/venv" "$version" "$build/python" "$python" <<'PY'
import sys, importlib.metadata, pathlib, subprocess
import numpy as np, affimap

data, venv, version, built, python = sys.argv[1:6]
assert affimap.__file__.startswith(venv), affimap.__file__
assert affimap.__version__ == importlib.metadata.version("affimap") == version, (affimap.__version__, version)
here = pathlib.Path(affimap.__file__).parent
assert (here / "py.typed").is_file() and (here / "_core.pyi").is_file(), sorted(p.name for p in here.iterdir())

rows = [line.split() for line in open(data).read().splitlines()[1:]]
X = np.array([r[1:] for r in rows], dtype=float)      # 500 images of 64 pixels
m = affimap.map(X, mode="correlation")                 # the neighbourhood map
assert m.coords.shape == (500, 2) and m.final.correlation < -0.5 and m.kept > 0.1, m
print(f"installed affimap {affimap.__version__}: {m!r}")

# The same bits as the build tree's module, run by the interpreter the
# build is for.
code = ("import sys, numpy as np, affimap; X = np.load(sys.argv[1]); "
        "sys.stdout.buffer.write(affimap.map(X, mode='correlation').coords.tobytes())")
np.save("digits.npy", X)
theirs = subprocess.run([python, "-c", code, "digits.npy"], env={"PYTHONPATH": built}, capture_output=True,
                        check=True).stdout
assert theirs == m.coords.tobytes(), "the wheel's map differs from the build tree's module's"
PY
