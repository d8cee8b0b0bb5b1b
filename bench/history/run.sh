#!/usr/bin/env bash
# Opening the loudness history of a synthesised 3-hour file (108,000 steps) and one 20 ms
# repaint while playing, in microseconds, against the goals (open <= 50 ms, repaint <= 2 ms).
# Usage: bench/history/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD:-$here/../../build}}
rounds=${2:-10}
bin=$build/bin/bench_history
[ -x "$bin" ] || cmake --build "$build" --target bench_history >/dev/null
QT_QPA_PLATFORM=offscreen "$bin" "$rounds" 2>/dev/null
