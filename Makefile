# Thin wrapper over CMake presets. `make run` and `make test` install what they need first.
.PHONY: deps build run test test-unit test-sanitizers fuzz bench format clean

JOBS ?= $(shell nproc)

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset release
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
