# The two commands of the README: `make run` and `make test`; `make fuzz` builds the fuzzing entry
# points and their seeds (build/fuzz), which fuzz/run.sh and scripts/fuzz_campaign.sh run;
# `make install` and `make deb` install the programs and the desktop files, or package them.
.PHONY: all setup build run test fuzz clean install deb windows test-windows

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

# build/deb/kivo_VERSION_ARCH.deb: a build of its own for the prefix /usr, so that the library and the
# GStreamer plugin land in the system's multiarch folders.
deb: setup
	@cmake -S . -B build/deb -G Ninja -DKIVO_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	@cmake --build build/deb -- -j$${KIVO_JOBS:-$$(nproc)}
	@cd build/deb && cpack -G DEB

# build/windows/ZivaRaro.exe (MinGW-w64), and its tests under Wine.
windows: setup
	@scripts/build_windows.sh

test-windows: setup
	@scripts/test_windows.sh

clean:
	rm -rf build
