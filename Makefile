# Thin driver around CMake.  `make` builds, `make demo` runs the bundled
# example, `make test` runs every test; `make sanitize`, `make clang` and
# `make tsan` run them again under the address and undefined-behaviour
# sanitizers, built with clang++, and under ThreadSanitizer (the threaded
# tests only).  Each installs what a fresh machine lacks first (see
# tools/deps.sh).
PREFIX ?= /usr/local
MAKEFLAGS += --no-print-directory

.PHONY: all build demo test sanitize clang tsan deps install clean

all: build

deps:
	@tools/deps.sh

build: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release

demo: build
	@tools/demo.sh

test: build
	@ctest --preset release

sanitize: deps
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize
	@ctest --preset sanitize

clang: deps
	@cmake --preset clang >/dev/null
	@cmake --build --preset clang
	@ctest --preset clang

tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan
	@ctest --preset tsan

install: build
	@cmake --install build --prefix $(PREFIX)

clean:
	rm -rf build build-debug build-sanitize build-clang build-tsan
