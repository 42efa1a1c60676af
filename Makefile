# Two entry points: `make run` and `make test`. Each installs what is missing first.
# CI sets CI=true and gets warnings as errors; everyone else the plain optimised build.
PRESET ?= $(if $(CI),ci,release)
ARGS ?=

.PHONY: run test build deps test-deps clean

deps:
	scripts/install-deps

test-deps:
	scripts/install-deps --test

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

run: build
	./build/$(PRESET)/quillon $(ARGS)

test: test-deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)
	ctest --preset $(PRESET)

clean:
	rm -rf build
