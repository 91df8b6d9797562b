# The two commands of the README: `make run` and `make test`.
.PHONY: all setup build run test clean

all: build

setup:
	@scripts/setup.sh

build: setup
	@scripts/build.sh release

run: build
	@scripts/run.sh

test: setup
	@scripts/test.sh

clean:
	rm -rf build
