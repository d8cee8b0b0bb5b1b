#!/usr/bin/env bash
# Throughput of vellacor-analyse over many files, measured in this run:
#   1. 16 one-minute files of mixed formats (WAV, FLAC, MP3, Ogg Vorbis, Opus, AAC; 44.1 and
#      48 kHz, mono and stereo): -j 2 against -j 1, alternating, best of ROUNDS.
#      Goal on a two-core machine: at least 1.8 times as fast. Beside them, the peer that
#      shows what this machine gives two workers at the moment (other work on it takes its
#      share): two separate -j 1 processes, each on half the files, at the same time. -j 2
#      should match it (ratio near 1.00) however loaded the machine is.
#   2. 1,000 one-second files: files per second of wall time with -j 2 (and -j 1 beside it),
#      the per-file cost of opening, starting and writing. Goal: at least 100 files/s.
# Usage: bench/batch/run.sh [BUILD_DIR] [ROUNDS]   (env BENCH_DIR: where the files go)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
rounds=${2:-3}
files=${BENCH_DIR:-${TMPDIR:-/tmp}/vellacor-bench-batch}
analyse=$build/bin/vellacor-analyse
[ -x "$analyse" ] || { echo "missing $analyse: build first (make build)" >&2; exit 1; }

long=$files/long
short=$files/short
mkdir -p "$long" "$short"
encode() {  # seconds rate channels output
  [ -s "$4" ] && return 0
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "anoisesrc=colour=pink:sample_rate=$2:amplitude=0.25:duration=$1:seed=$RANDOM" \
    -f lavfi -i "sine=frequency=330:sample_rate=$2:duration=$1" \
    -filter_complex "[0][1]amix=inputs=2:normalize=0,volume='0.4+0.3*sin(2*PI*t/17)':eval=frame" \
    -ac "$3" "$4"
}
formats=(wav flac mp3 ogg opus m4a)
for i in $(seq 0 15); do
  ext=${formats[$((i % 6))]}
  rate=$([ $((i % 2)) = 0 ] && echo 44100 || echo 48000)
  [ "$ext" = opus ] && rate=48000
  channels=$([ $((i % 4)) = 3 ] && echo 1 || echo 2)
  encode 60 "$rate" "$channels" "$long/$(printf %02d "$i").$ext"
done
if [ "$(find "$short" -type f | wc -l)" -ne 1000 ]; then
  rm -rf "$short" && mkdir -p "$short/src"
  for ext in "${formats[@]}"; do encode 1 48000 2 "$short/src/one.$ext"; done
  for i in $(seq 0 999); do
    ext=${formats[$((i % 6))]}
    cp "$short/src/one.$ext" "$short/$(printf %04d "$i").$ext"
  done
  rm -rf "$short/src"
fi

source "$(dirname "$0")/../timing.sh"
calc() { awk "BEGIN { print $1 }"; }
declare -A best
time_run() {  # key args...
  local key=$1
  shift
  keep_best best "$key" "$(elapsed_seconds "$analyse" --jsonl "$@")"
}
two_processes() {  # two -j 1 processes on the two halves of the long files
  "$analyse" --jsonl -j 1 "$long"/0[0-7].* > /dev/null &
  "$analyse" --jsonl -j 1 "$long"/0[89].* "$long"/1[0-5].* > /dev/null
  wait
}
time_two_processes() {  # key
  keep_best best "$1" "$(elapsed_seconds two_processes)"
}
for round in $(seq "$rounds"); do
  time_run long-j1 -j 1 "$long"
  time_run long-j2 -j 2 "$long"
  time_two_processes long-two
  time_run short-j1 -j 1 "$short"
  time_run short-j2 -j 2 "$short"
  echo "round $round of $rounds done" >&2
done

printf '16 one-minute files:  -j 1 %6.2f s   -j 2 %6.2f s   speed-up %.2f (goal >= 1.80)\n' \
  "${best[long-j1]}" "${best[long-j2]}" "$(calc "${best[long-j1]} / ${best[long-j2]}")"
printf '                      two -j 1 processes %6.2f s   -j 2 / two processes %.2f (goal <= 1.05)\n' \
  "${best[long-two]}" "$(calc "${best[long-j2]} / ${best[long-two]}")"
printf '1000 one-second files: -j 1 %6.2f s (%.0f files/s)   -j 2 %6.2f s (%.0f files/s, goal >= 100)\n' \
  "${best[short-j1]}" "$(calc "1000 / ${best[short-j1]}")" \
  "${best[short-j2]}" "$(calc "1000 / ${best[short-j2]}")"
