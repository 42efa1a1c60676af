# Two entry points: `make run` and `make test`. Each installs what is missing first.
# CI sets CI=true and gets warnings as errors; everyone else the plain optimised build.
# `make bench` measures the optimised build against its peers.
PRESET ?= $(if $(CI),ci,release)
ARGS ?=
# Where `make install` puts the program and its man page; DESTDIR, if set,
# is put before it (a staging folder for packagers).
PREFIX ?= /usr/local
DESTDIR ?=
# A sentence for the top of bench/RESULTS.md, e.g. what else ran on the machine.
# It reaches bench/run_bench.py through the environment, so no quote in it can
# break the recipe's shell line.
BENCH_NOTE ?=
export BENCH_NOTE

# Tests run side by side, one per core: each one picks its own port and its
# own files, and a build that is done leaves the cores to them.
TEST_JOBS ?= $(shell nproc)

# CI turns warnings into errors in the sanitizer and fuzz builds as well.
WARNINGS := -DQUILLON_WARNINGS_AS_ERRORS=$(if $(CI),ON,OFF)
# Fuzzing time in all, shared equally by the targets, which run one per core;
# `make fuzz-long` gives them an hour between them.
FUZZ_SECONDS ?= 180

.PHONY: run test build deps test-deps clean check check-asan check-tsan fuzz fuzz-long check-windows windows windows-deps bench bench-deps \
        build-check build-asan build-tsan build-windows \
        install package package-deps installable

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

# Everything CI proves, stopping at the first part that fails; each step says
# how long it took, and the times are repeated at the end. Work that leaves
# the cores idle runs beside work that fills them (scripts/beside): the Linux
# builds compile while the rest of the test tools install (unpacking packages
# waits on the disk more than on the cores), and then the Windows build; the
# Windows tests, which Wine runs one at a time, run beside the TSan tests.
TIMED := TIMED_LOG=build/test-times.txt scripts/timed
test:
	@mkdir -p build && rm -f build/test-times.txt
	@$(TIMED) "what compiling the suite needs, installed" scripts/install-deps --suite
	@$(TIMED) "the test tools installed, then the Windows build; beside them the $(PRESET), asan (and fuzz) and tsan builds" \
	  scripts/beside '$(MAKE) --no-print-directory build-check build-asan build-tsan' \
	  sh -c 'scripts/install-deps --test && $(MAKE) --no-print-directory build-windows'
	@$(TIMED) "whole suite, $(PRESET)" $(MAKE) --no-print-directory check
	@$(TIMED) "whole suite, asan" $(MAKE) --no-print-directory check-asan
	@$(TIMED) "concurrency tests, tsan, the Windows tests under Wine beside them" \
	  scripts/beside '$(MAKE) --no-print-directory check-windows' $(MAKE) --no-print-directory check-tsan
	@$(TIMED) "fuzzing, $(FUZZ_SECONDS) s in all" $(MAKE) --no-print-directory fuzz
	@cat build/test-times.txt

# The parts of `make test`, each runnable alone once the test tools are
# installed; each check-* or fuzz builds first (its build-* alone compiles).
build-check:
	cmake --preset $(PRESET) -DQUILLON_BUILD_TESTS=ON -DQUILLON_BUILD_BENCH=ON
	cmake --build --preset $(PRESET)

check: build-check
	ctest --preset $(PRESET) -j $(TEST_JOBS)

# Every preset but debug compiles in unity batches (CMakePresets.json), which
# compile the header templates each file shares (asio, nlohmann, GoogleTest)
# once a batch instead of once a file; the debug build keeps one file at a
# time, so a source that misses an include still fails there. The sanitizer
# builds keep line tables only (-g1): a report still names each frame's file
# and line.
# One clang build serves ASan with UBSan and the fuzzing: its libraries carry
# libFuzzer's coverage too, which the suite hardly notices, and the fuzz
# targets link them instead of a build of their own.
build-asan:
	cmake --preset asan $(WARNINGS)
	cmake --build --preset asan

check-asan: build-asan
	ctest --preset asan -j $(TEST_JOBS)

# Under TSan, the tests where threads meet: those labelled concurrent, each
# marked beside its code (tests/CMakeLists.txt says how). Only their
# unit-test files are built.
build-tsan:
	cmake --preset tsan $(WARNINGS) -DQUILLON_CONCURRENT_TESTS_ONLY=ON
	cmake --build --preset tsan --target quillon quillon_tests

check-tsan: build-tsan
	ctest --preset tsan -j $(TEST_JOBS) -L concurrent

fuzz:
	cmake --preset asan $(WARNINGS)
	cmake --build --preset asan --target fuzzers
	fuzz/run build/asan $(FUZZ_SECONDS)

fuzz-long:
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=3600

# The Windows program cross-built with MinGW-w64, its tests run in one Wine
# session and one at a time: side by side, one run in Wine lost a program's
# standard error once, which the same tests never did one at a time.
build-windows:
	cmake --preset windows $(WARNINGS) -DQUILLON_BUILD_TESTS=ON
	cmake --build --preset windows

check-windows: build-windows
	scripts/wine-session build/windows ctest --preset windows

windows-deps:
	scripts/install-deps --windows

# The Windows program, cross-built: build/windows/quillon.exe (static, stripped),
# and build/windows/quillon-<version>-windows-x86_64.zip with the README.
windows: windows-deps
	cmake --preset windows $(WARNINGS) -DQUILLON_BUILD_TESTS=OFF
	cmake --build --preset windows --target package

package-deps:
	scripts/install-deps --package

# What is installed: the program and its man page, built without the tests.
installable: package-deps
	cmake --preset $(PRESET) -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=OFF
	cmake --build --preset $(PRESET) --target quillon quillon_man

install: installable
	DESTDIR='$(DESTDIR)' cmake --install build/$(PRESET) --prefix '$(PREFIX)' --strip

# build/release/quillon_<version>_amd64.deb (build/ci/ under CI), made by CPack
# (cmake/packaging.cmake) from the static program and its man page.
package: installable
	cmake --build --preset $(PRESET) --target package

bench-deps:
	scripts/install-deps --bench

# Writes bench/RESULTS.md and bench/results/raw.json; about 6 minutes.
bench: bench-deps
	cmake --preset $(PRESET) -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=ON
	cmake --build --preset $(PRESET) --target quillon quillon_bench quillon_scaling_bench
	python3 bench/run_bench.py --build build/$(PRESET)

clean:
	rm -rf build
