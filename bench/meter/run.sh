#!/usr/bin/env bash
# The loudness meter alone in nanoseconds of processor time per channel-sample, against
# libebur128 in the same process (goal: at least 5 times faster), with every vectorisation
# side by side, and the meter's memory at three formats.
# Usage: bench/meter/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD:-$here/../../build}}
rounds=${2:-7}
bin=$build/bin/bench_meter
[ -x "$bin" ] || cmake --build "$build" --target bench_meter >/dev/null
"$bin" "$rounds"
