#!/usr/bin/env bash
# Click-to-results in the window (offscreen, dummy audio) against vellacor-analyse on the
# same 10-minute stereo FLAC, alternating, in one run. Prints the best of ROUNDS and the ratio
# (goal <= 1.1). Usage: bench/load/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
rounds=${2:-5}
files=${BENCH_DIR:-${TMPDIR:-/tmp}/vellacor-bench-analyse}
bash "$here/../make-long-files.sh" "$files" > /dev/null
flac=$files/long-44k1-stereo.flac

source "$here/../timing.sh"

window=(); analyser=()
for _ in $(seq "$rounds"); do
  window+=("$(QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy "$build/bin/bench_load" "$flac" 2>/dev/null | awk '{print $1}')")
  analyser+=("$(elapsed_seconds "$build/bin/vellacor-analyse" "$flac")")
done
w=$(printf '%s\n' "${window[@]}" | best_of)
a=$(printf '%s\n' "${analyser[@]}" | best_of)
awk -v w="$w" -v a="$a" 'BEGIN{printf "click-to-results, 10 min FLAC: window %.3f s, vellacor-analyse %.3f s, ratio %.2f (goal <= 1.1)\n", w, a, w/a}'
