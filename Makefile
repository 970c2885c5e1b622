# Thin driver around CMake.  `make` builds everything, `make programs`
# builds every program and the Python module without the tests and the
# benchmarks, `make demo` builds those and draws the bundled examples, `make test` runs every test;
# `make sanitize`, `make clang` and `make tsan` run them again under the
# address and undefined-behaviour sanitizers, built with clang++, and under
# ThreadSanitizer (the threaded tests only).  None of them installs
# anything: `make deps` installs what a fresh machine lacks (see
# tools/deps.sh).
PREFIX ?= /usr/local
MAKEFLAGS += --no-print-directory

.PHONY: all build programs demo test sanitize clang tsan deps install clean

all: build

deps:
	@tools/deps.sh

build:
	@cmake --preset release >/dev/null
	@cmake --build --preset release

# The programs, the stand-alone objects and the Python module: no tests or
# benchmarks.
programs:
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target programs

demo: programs
	@tools/demo.sh

test: build
	@ctest --preset release

sanitize:
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize
	@ctest --preset sanitize

clang:
	@cmake --preset clang >/dev/null
	@cmake --build --preset clang
	@ctest --preset clang

tsan:
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan
	@ctest --preset tsan

install: programs
	@cmake --install build --prefix $(PREFIX)

clean:
	rm -rf build build-debug build-sanitize build-clang build-tsan build-wheel
