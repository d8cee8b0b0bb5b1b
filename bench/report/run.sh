#!/usr/bin/env bash
# The PDF report's processor time per page for a batch of 100 one-minute files, against the
# floor of pages holding only their frame (bench_report).
# Usage: bench/report/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD:-$here/../../build}}
rounds=${2:-5}
bin=$build/bin/bench_report
[ -x "$bin" ] || cmake --build "$build" --target bench_report >/dev/null
QT_QPA_PLATFORM=offscreen "$bin" "$rounds" 2>/dev/null
