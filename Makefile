# Thin wrapper over CMake presets. `make run` and `make test` install what they need first.
.PHONY: deps build run test test-unit test-sanitizers fuzz bench format clean

JOBS ?= $(shell nproc)

deps:
	@bash scripts/install-deps.sh

# Warnings fail the build in CI (CI=true) and in the sanitizer builds, never in a user's own
# build, where a newer compiler's new warning must not stop it.
WERROR := $(if $(filter true 1,$(CI)),ON,OFF)

build: deps
	cmake --preset release -DVELLACOR_WERROR=$(WERROR)
	cmake --build build -j $(JOBS)

run: build
	@bash scripts/run.sh

# Everything CI runs: the release build's tests, the sanitizer builds and a short fuzz.
test: build
	cd build && ctest --output-on-failure --timeout 300 -j 2
	@bash scripts/test-sanitizers.sh
	@bash scripts/fuzz.sh 60

test-sanitizers: deps
	@bash scripts/test-sanitizers.sh

# make fuzz SECONDS=600
SECONDS ?= 300
fuzz: deps
	@bash scripts/fuzz.sh $(SECONDS)

bench: build
	@bash bench/run-all.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-debug build-asan build-tsan build-fuzz
