#!/usr/bin/env bash
# The tests again under AddressSanitizer + UndefinedBehaviorSanitizer (leaks included), the
# window's offscreen tests among them, then the threaded tests (engine playback, the window's
# scans and playback) under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan -DVELLACOR_BUILD_GUI=ON >/dev/null
cmake --build build-asan -j "$JOBS"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 \
  LSAN_OPTIONS="suppressions=$PWD/../tests/lsan.supp print_suppressions=0" ctest --output-on-failure --timeout 900 -j 2 \
  -L '^(unit|allocation|playback|loudness|conformance|cli|gui)$')

echo "== ThreadSanitizer"
cmake --preset tsan -DVELLACOR_BUILD_GUI=ON >/dev/null
cmake --build build-tsan -j "$JOBS"
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure --timeout 900 -j 2 -L '^(playback|tsan)$')
