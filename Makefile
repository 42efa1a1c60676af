# Two entry points: `make run` and `make test`. Each installs what is missing first.
# CI sets CI=true and gets warnings as errors; everyone else the plain optimised build.
# `make bench` measures the optimised build against its peers.
PRESET ?= $(if $(CI),ci,release)
ARGS ?=
# A sentence for the top of bench/RESULTS.md, e.g. what else ran on the machine.
# It reaches bench/run_bench.py through the environment, so no quote in it can
# break the recipe's shell line.
BENCH_NOTE ?=
export BENCH_NOTE

.PHONY: run test build deps test-deps bench bench-deps clean

deps:
	scripts/install-deps

test-deps:
	scripts/install-deps --test

# `make run` builds only the program, so it needs none of the test tools.
build: deps
	cmake --preset $(PRESET) -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=OFF
	cmake --build --preset $(PRESET) --target quillon

# Ctrl+C stops the dashboard; the trap makes that a normal end instead of
# make's "Interrupt" report. The program itself keeps the default Ctrl+C.
run: build
	@trap 'exit 0' INT; ./build/$(PRESET)/quillon $(ARGS)

test: test-deps
	cmake --preset $(PRESET) -DQUILLON_BUILD_TESTS=ON -DQUILLON_BUILD_BENCH=ON
	cmake --build --preset $(PRESET)
	ctest --preset $(PRESET)

bench-deps:
	scripts/install-deps --bench

# Writes bench/RESULTS.md and bench/results/raw.json; about 3 minutes on 2 cores.
bench: bench-deps
	cmake --preset $(PRESET) -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=ON
	cmake --build --preset $(PRESET) --target quillon quillon_bench quillon_scaling_bench
	python3 bench/run_bench.py --build build/$(PRESET)

clean:
	rm -rf build
