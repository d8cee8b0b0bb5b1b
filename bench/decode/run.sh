#!/usr/bin/env bash
# Decoding a 10-minute stereo FLAC through the engine vs `ffmpeg -i F -f null -`, on the
# same file, alternating, in one run. Prints the best of RUNS and the ratio (goal <= 1.0).
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${RUNS:-5}
FILES=${BENCH_DIR:-${TMPDIR:-/tmp}/vellacor-bench-analyse}
bash bench/make-long-files.sh "$FILES" > /dev/null
FLAC="$FILES/long-44k1-stereo.flac"
BIN=build/bin/bench_decode
[ -x "$BIN" ] || cmake --build build --target bench_decode >/dev/null

source bench/timing.sh

ours=(); theirs=()
for _ in $(seq "$RUNS"); do
  ours+=("$(elapsed_seconds "$BIN" "$FLAC")")
  theirs+=("$(elapsed_seconds ffmpeg -nostdin -hide_banner -i "$FLAC" -f null -)")
done
o=$(printf '%s\n' "${ours[@]}" | best_of)
t=$(printf '%s\n' "${theirs[@]}" | best_of)
awk -v o="$o" -v t="$t" 'BEGIN{printf "decode 10 min FLAC: engine %.3f s, ffmpeg -f null %.3f s, ratio %.2f (goal <= 1.0)\n", o, t, o/t}' 
