#!/usr/bin/env bash
# Decoding a 10-minute stereo FLAC through the engine vs `ffmpeg -i F -f null -`, on the
# same file, alternating, in one run. Prints medians and the ratio (goal <= 1.0).
set -euo pipefail
cd "$(dirname "$0")/../.."
RUNS=${RUNS:-5}
FILES=${BENCH_DIR:-${TMPDIR:-/tmp}/vellacor-bench-analyse}
bash bench/make-long-files.sh "$FILES" > /dev/null
FLAC="$FILES/long-44k1-stereo.flac"
BIN=build/bin/bench_decode
[ -x "$BIN" ] || cmake --build build --target bench_decode >/dev/null

seconds() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N); awk -v a="$s" -v b="$e" 'BEGIN{printf "%.4f\n", (b-a)/1e9}'; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

ours=(); theirs=()
for _ in $(seq "$RUNS"); do
  ours+=("$(seconds "$BIN" "$FLAC")")
  theirs+=("$(seconds ffmpeg -nostdin -hide_banner -i "$FLAC" -f null -)")
done
o=$(printf '%s\n' "${ours[@]}" | median)
t=$(printf '%s\n' "${theirs[@]}" | median)
awk -v o="$o" -v t="$t" 'BEGIN{printf "decode 10 min FLAC: engine %.3f s, ffmpeg -f null %.3f s, ratio %.2f (goal <= 1.0)\n", o, t, o/t}' 
