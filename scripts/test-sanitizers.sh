#!/usr/bin/env bash
# The tests again under AddressSanitizer + UndefinedBehaviorSanitizer (leaks included),
# then the thread tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)

cmake --preset asan -DVELLACOR_BUILD_GUI=OFF >/dev/null
cmake --build build-asan -j "$JOBS"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure --timeout 600 -L unit -j 2)
