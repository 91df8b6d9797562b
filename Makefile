# The two commands of the README: `make run` and `make test`; `make fuzz` builds the fuzzing entry
# points and their seeds (build/fuzz), which fuzz/run.sh and scripts/fuzz_campaign.sh run;
# `make install` and `make deb` install the programs and the desktop files, or package them.
.PHONY: all setup build run test fuzz clean install deb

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

fuzz:
	@scripts/setup.sh fuzz
	@fuzz/build.sh

install: build
	@DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

# build/release/kivo_VERSION_ARCH.deb
deb: build
	@cd build/release && cpack -G DEB

clean:
	rm -rf build
