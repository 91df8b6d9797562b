# The two commands of the README: `make run` and `make test`; and `make install`, `make deb`.
.PHONY: all setup build run test clean install deb

# `make install PREFIX=... [DESTDIR=...]`
PREFIX ?= /usr/local

all: build

setup:
	@scripts/setup.sh

build: setup
	@scripts/build.sh release

run: build
	@scripts/run.sh

test: setup
	@scripts/test.sh

install: build
	@DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

# build/release/kivo_VERSION_ARCH.deb
deb: build
	@cd build/release && cpack -G DEB

clean:
	rm -rf build
