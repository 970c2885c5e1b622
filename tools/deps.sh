#!/bin/sh
# Installs the build and test tools a fresh Debian machine may lack: says
# which packages it installs, and does nothing (no package manager run at
# all) when everything is already there.
set -e
missing=""
need() { missing="$missing $1"; }
command -v cmake >/dev/null 2>&1 || need cmake
command -v g++ >/dev/null 2>&1 || need g++
command -v clang++ >/dev/null 2>&1 || need clang
command -v make >/dev/null 2>&1 || need make
command -v python3 >/dev/null 2>&1 || need python3
command -v rsvg-convert >/dev/null 2>&1 || need librsvg2-bin
command -v xmllint >/dev/null 2>&1 || need libxml2-utils
command -v groff >/dev/null 2>&1 || need groff-base
command -v man >/dev/null 2>&1 || need man-db
# The King James Bible behind examples/kjv-words.txt (tools/make-kjv-data.sh).
command -v bible >/dev/null 2>&1 || need bible-kjv
[ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || [ -f /usr/lib/cmake/GTest/GTestConfig.cmake ] \
  || need "libgtest-dev libgmock-dev"
# clang++'s libFuzzer runtime builds the fuzz harnesses (tools/fuzz.sh).
{ command -v clang++ >/dev/null 2>&1 && [ -f "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]; } \
  || need libclang-rt-dev
[ -f /usr/include/eigen3/Eigen/Dense ] || need libeigen3-dev
# affimap-map's 2-D fits: the classical scaling's eigenvectors (Spectra, on
# Eigen) and L-BFGS (libLBFGS), which also runs the accelerated fit
# (--fit=lbfgs).
[ -f /usr/include/Spectra/SymEigsSolver.h ] || need libspectra-dev
[ -f /usr/include/lbfgs.h ] || need liblbfgs-dev
[ -f /usr/lib/x86_64-linux-gnu/cmake/benchmark/benchmarkConfig.cmake ] || [ -f /usr/lib/cmake/benchmark/benchmarkConfig.cmake ] \
  || need libbenchmark-dev
# RE2 matches affimap-plot's and affimap-map's --group-by in linear time;
# CMake finds it through pkg-config.
[ -f /usr/include/re2/re2.h ] || need libre2-dev
command -v pkg-config >/dev/null 2>&1 || need pkg-config
# -o map.png: librsvg draws the SVG map onto a cairo surface, which cairo
# writes as PNG (both found through pkg-config); the map's labels are
# measured in DejaVu Sans, its first font.
[ -f /usr/include/librsvg-2.0/librsvg/rsvg.h ] || need librsvg2-dev
[ -f /usr/include/cairo/cairo.h ] || need libcairo2-dev
[ -f /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ] || need fonts-dejavu-core
# -o map.html is tested in Debian's Chromium, driven by playwright-core
# from the npm registry (plot/tests/browser, installed below).
[ -x /usr/bin/chromium ] || need chromium
command -v node >/dev/null 2>&1 || need nodejs
command -v npm >/dev/null 2>&1 || need npm
# The Python module (python/): pybind11 and the headers of Debian's python3,
# numpy at run time, and pytest, pandas and scikit-learn for its tests, and
# numpydoc, whose validation its docstrings pass (test_docstrings.py), and
# matplotlib, which affimap.plot draws with; its
# wheel (pyproject.toml) builds with pip, setuptools and wheel, and installs
# into a virtual environment (ensurepip: python3-venv).
[ -f /usr/lib/cmake/pybind11/pybind11Config.cmake ] || need pybind11-dev
ls /usr/include/python3*/Python.h >/dev/null 2>&1 || need python3-dev
for m in numpy:python3-numpy pytest:python3-pytest pandas:python3-pandas sklearn:python3-sklearn \
         numpydoc:python3-numpydoc matplotlib:python3-matplotlib pip:python3-pip setuptools:python3-setuptools wheel:python3-wheel ensurepip:python3-venv; do
  /usr/bin/python3 -c "import ${m%%:*}" >/dev/null 2>&1 || need "${m#*:}"
done
if [ -n "$missing" ]; then
  echo "tools/deps.sh: installing the missing packages:$missing"
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing
fi
# playwright-core, at the version in plot/tests/browser/package-lock.json;
# it drives the installed Chromium and downloads no browser of its own.
browser="$(dirname "$0")/../plot/tests/browser"
if [ ! -d "$browser/node_modules/playwright-core" ]; then
  echo "tools/deps.sh: installing playwright-core into plot/tests/browser/node_modules"
  (cd "$browser" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts)
fi
