# Thin wrapper over CMake presets. `make run` and `make test` install what they need first.
.PHONY: deps configure programs build run test test-quick test-sanitizers fuzz bench format clean \
  install uninstall package

JOBS ?= $(shell nproc)

deps:
	@bash scripts/install-deps.sh

# Warnings fail the build in CI (CI=true) and in the sanitizer builds, never in a user's own
# build, where a newer compiler's new warning must not stop it.
WERROR := $(if $(filter true 1,$(CI)),ON,OFF)
# The install prefix is built in (the window looks for its data folder there): see install.
PREFIX ?= /usr/local

configure: deps
	cmake --preset release -DVELLACOR_WERROR=$(WERROR) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

# The two programs and the bundled Quillamore.wav they open by default, nothing else: a
# newcomer's first `make run` compiles no test and no benchmark.
programs: configure
	cmake --build build -j $(JOBS) --target programs

# Everything: programs, tests and benchmarks.
build: configure
	cmake --build build -j $(JOBS)

run: programs
	@bash scripts/run.sh

# Everything CI runs: the release build's tests, the sanitizer builds and a short fuzz.
test: build
	cd build && ctest --output-on-failure --timeout 300 -j 2
	@bash scripts/test-sanitizers.sh
	@bash scripts/fuzz.sh 60

# The fast loop while working on the engine or the analyser: the release build's tests that
# need neither a display nor a sanitizer build (the labels in QUICK_LABELS), built alone.
QUICK_LABELS := unit|playback|loudness|conformance|cli
test-quick: configure
	cmake --build build -j $(JOBS) --target quick_tests
	cd build && ctest --output-on-failure --timeout 300 -j 2 -L '^($(QUICK_LABELS))$$'

test-sanitizers: deps
	@bash scripts/test-sanitizers.sh

# make fuzz SECONDS=600
SECONDS ?= 300
fuzz: deps
	@bash scripts/fuzz.sh $(SECONDS)

# make install [PREFIX=/usr/local] [DESTDIR=/staging/root]: both programs, Quillamore.wav, the
# desktop entry, icon, metainfo and manual pages. A new PREFIX reconfigures and rebuilds the
# little that uses it; after `make build` with the same PREFIX it only copies (as root, say).
# The install's manifest is kept aside for uninstall: cpack (make package) and the install
# tests rewrite build/install_manifest.txt with paths of their own.
install: build
	DESTDIR="$(abspath $(DESTDIR))" cmake --install build
	@cp build/install_manifest.txt build/make_install_manifest.txt
	@printf '%s\n' "$(abspath $(DESTDIR))" > build/make_install_destdir.txt

# Removes what the last `make install` installed: the files its manifest lists, under the
# DESTDIR it was given (unless another is given here), and its own emptied folders.
uninstall:
	DESTDIR="$(or $(abspath $(DESTDIR)),$(shell cat build/make_install_destdir.txt 2>/dev/null))" \
	  cmake -D MANIFEST=build/make_install_manifest.txt -P packaging/Uninstall.cmake
	@rm -f build/make_install_manifest.txt build/make_install_destdir.txt

# build/vellacor_<version>_<arch>.deb, installing under /usr.
package: deps
	cmake --preset release -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build build -j $(JOBS)
	cd build && cpack

bench: build
	@bash bench/run-all.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-debug build-asan build-tsan build-fuzz
