# Two entry points: `make run` and `make test`. Each installs what is missing first.
# CI sets CI=true and gets warnings as errors; everyone else the plain optimised build.
PRESET ?= $(if $(CI),ci,release)
# The Windows build has one preset; CI turns its warnings into errors too.
WINDOWS_WERROR = -DQUILLON_WARNINGS_AS_ERRORS=$(if $(CI),ON,OFF)
ARGS ?=

.PHONY: run test build deps test-deps windows windows-deps clean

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
	cmake --preset windows $(WINDOWS_WERROR) -DQUILLON_BUILD_TESTS=ON
	cmake --build --preset windows
	scripts/wine-session build/windows ctest --preset windows

windows-deps:
	scripts/install-deps --windows

# The Windows program, cross-built: build/windows/quillon.exe (static, stripped).
windows: windows-deps
	cmake --preset windows $(WINDOWS_WERROR) -DQUILLON_BUILD_TESTS=OFF
	cmake --build --preset windows --target quillon

clean:
	rm -rf build
