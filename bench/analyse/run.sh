#!/usr/bin/env bash
# How fast vellacor-analyse measures a 10-minute 44.1 kHz stereo file (FLAC and 16-bit WAV),
# against ffmpeg's ebur128 filter with true peak, a direct libebur128 baseline and the plain
# decode, all in this run, alternating, best of ROUNDS. Prints each as a ratio to the decode
# floor, and ours as a ratio to ffmpeg's ebur128 (at most 1.0 is the target).
# Usage: bench/analyse/run.sh [BUILD_DIR] [ROUNDS]   (env BENCH_DIR: where the files go)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
rounds=${2:-3}
files=${BENCH_DIR:-${TMPDIR:-/tmp}/vellacor-bench-analyse}
analyse=$build/bin/vellacor-analyse
baseline=$build/bin/bench_ebur128_baseline
for tool in "$analyse" "$baseline"; do
  [ -x "$tool" ] || { echo "missing $tool: build first (make build)" >&2; exit 1; }
done
bash "$here/../make-long-files.sh" "$files"

names=(decode ffmpeg-ebur128 libebur128 vellacor-analyse)
run_one() {  # name file
  case $1 in
    decode) ffmpeg -nostdin -hide_banner -loglevel error -i "$2" -f null - ;;
    ffmpeg-ebur128) ffmpeg -nostdin -hide_banner -nostats -loglevel error -i "$2" \
                      -af ebur128=peak=true -f null - ;;
    libebur128) ffmpeg -nostdin -hide_banner -loglevel error -i "$2" -f f32le - |
                  "$baseline" 2 44100 > /dev/null ;;
    vellacor-analyse) "$analyse" "$2" > /dev/null ;;
  esac
}
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }

declare -A best
for round in $(seq "$rounds"); do
  for file in "$files"/long-44k1-stereo.flac "$files"/long-44k1-stereo.wav; do
    for name in "${names[@]}"; do
      start=$(now)
      run_one "$name" "$file" > /dev/null 2>&1
      seconds=$(calc "$(now) - $start")
      key="$name|$(basename "$file")"
      if [ -z "${best[$key]:-}" ] || [ "$(calc "$seconds < ${best[$key]}")" = 1 ]; then
        best[$key]=$seconds
      fi
    done
  done
  echo "round $round of $rounds done" >&2
done

printf '%-28s %-18s %9s %12s\n' file command seconds "x decode"
for file in long-44k1-stereo.flac long-44k1-stereo.wav; do
  floor=${best[decode|$file]}
  for name in "${names[@]}"; do
    s=${best[$name|$file]}
    printf '%-28s %-18s %9.2f %12.2f\n' "$file" "$name" "$s" "$(calc "$s / $floor")"
  done
  ours=${best[vellacor-analyse|$file]}
  peer=${best[ffmpeg-ebur128|$file]}
  printf '%-28s vellacor-analyse / ffmpeg ebur128 = %.2f (target <= 1.00)\n' "$file" \
    "$(calc "$ours / $peer")"
done
