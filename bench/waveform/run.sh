#!/usr/bin/env bash
# The display's tick in microseconds (goal <= 1 ms) and the peak scan's speed in times real
# time next to the decode floor of the same file (goal: within 1.5x), both measured in this
# run, on the 10-minute 44.1 kHz stereo FLAC and WAV of bench/make-long-files.sh.
# Usage: bench/waveform/run.sh [BUILD_DIR] [ROUNDS]   (env BENCH_DIR: where the files go)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD:-$here/../../build}}
rounds=${2:-5}
files=${BENCH_DIR:-${TMPDIR:-/tmp}/vellacor-bench-analyse}
bin=$build/bin/bench_waveform
[ -x "$bin" ] || cmake --build "$build" --target bench_waveform >/dev/null
bash "$here/../make-long-files.sh" "$files" > /dev/null
for file in "$files"/long-44k1-stereo.flac "$files"/long-44k1-stereo.wav; do
  QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy "$bin" "$file" "$rounds" 2>/dev/null
done
