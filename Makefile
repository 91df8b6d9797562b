# The two commands of the README: `make run` and `make test`; `make fuzz` builds the fuzzing entry
# points and their seeds (build/fuzz), which fuzz/run.sh and scripts/fuzz_campaign.sh run.
.PHONY: all setup build run test fuzz clean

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

clean:
	rm -rf build
