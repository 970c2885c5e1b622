# Thin driver around CMake.  `make` builds, `make demo` runs the bundled
# example, `make test` runs every test; each installs what a fresh machine
# lacks first (see tools/deps.sh).
PREFIX ?= /usr/local
MAKEFLAGS += --no-print-directory

.PHONY: all build demo test sanitize deps install clean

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

install: build
	@cmake --install build --prefix $(PREFIX)

clean:
	rm -rf build build-sanitize
