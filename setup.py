"""The wheel's compiled core, affimap._core, built by the project's CMake
build (pyproject.toml holds the package's metadata).

The extension is the CMake target affimap_python, configured without the
tests, the benchmarks and the programs it does not need, for the
interpreter that runs this build; its version is CMake's project version.
CMAKE_BUILD_PARALLEL_LEVEL sets the compile jobs (default 2).
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def cmake_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    found = re.search(r"project\(affimap\s+VERSION\s+([0-9][0-9.]*)", text)
    if not found:
        sys.exit("setup.py: no project(affimap VERSION ...) in CMakeLists.txt to take the version from")
    return found.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DBUILD_TESTING=OFF", "-DAFFIMAP_OBJECTS=OFF", "-DAFFIMAP_COOC=OFF",
                     "-DAFFIMAP_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}"]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "affimap_python", "-j", jobs], check=True)
        built = sorted((build / "python" / "affimap").glob("_core*.so"))
        if not built:
            sys.exit(f"setup.py: the CMake build made no {build}/python/affimap/_core*.so")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built[0], target)


setup(
    version=cmake_version(),
    ext_modules=[Extension("affimap._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Not build/, which is CMake's (CMakePresets.json).
    options={"build": {"build_base": "build-wheel"}},
)
