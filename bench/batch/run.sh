#!/usr/bin/env bash
# Throughput of vellacor-analyse over many files, measured in this run. Meant for two
# processors (`taskset -c 0,1 bench/batch/run.sh`); the figures that need more say so.
#   - 16 one-minute files of mixed formats (WAV, FLAC, MP3, Ogg Vorbis, Opus, AAC; 44.1 and
#      48 kHz, mono and stereo): -j 2 against -j 1, alternating, best of ROUNDS.
#      Goal on a two-core machine: at least 1.8 times as fast. Beside them, the peer that
#      shows what this machine gives two workers at the moment (other work on it takes its
#      share): two separate -j 1 processes, each on half the files, at the same time. -j 2
#      should match it (ratio near 1.00) however loaded the machine is.
#      Both processors busy to the end: the processor seconds of -j 1 over twice the wall time
#      of -j 2, at least 0.9 (the work of -j 1, shared evenly by two workers).
#   - A mixed batch, eight of those one-minute files and one ten-minute FLAC last (the
#      "last long file runs alone" case): the same busy ratio, at least 0.9.
#   - 1,000 one-second files: files per second of wall time with -j 2 (and -j 1 beside it),
#      the per-file cost of opening, starting and writing. Goal: at least 100 files/s on the
#      first set (six formats, 48 kHz stereo), at least 1,000 files/s on the second (FLAC,
#      MP3, Ogg Vorbis, WAV; 44.1 kHz stereo and 48 kHz mono), beside ffmpeg's ebur128 filter
#      run once per file by GNU parallel on two jobs (the way a script measures a library).
#   - Peak memory (largest resident set) of the 1,000-file run and of the mixed batch, each
#      within 10 MB of one one-minute file's.
# Usage: bench/batch/run.sh [BUILD_DIR] [ROUNDS]   (env BENCH_DIR: where the files go)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
rounds=${2:-3}
files=${BENCH_DIR:-${TMPDIR:-/tmp}/vellacor-bench-batch}
analyse=$build/bin/vellacor-analyse
[ -x "$analyse" ] || { echo "missing $analyse: build first (make build)" >&2; exit 1; }
for tool in /usr/bin/time parallel ffmpeg; do
  command -v "$tool" > /dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 1; }
done

long=$files/long
mixed=$files/mixed
short=$files/short
small=$files/small
mkdir -p "$long" "$mixed" "$short" "$small"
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
# The mixed batch: links to eight of the one-minute files, then the ten-minute file.
for i in $(seq 0 7); do
  name=$(basename "$(ls "$long"/"$(printf %02d "$i")".*)")
  ln -sf "$long/$name" "$mixed/$name"
done
encode 600 44100 2 "$mixed/99-ten-minutes.flac"
copies() {  # folder count sources...: count files, the sources in turn
  local folder=$1 count=$2
  shift 2
  local sources=("$@")
  for i in $(seq 0 $((count - 1))); do
    local source=${sources[$((i % ${#sources[@]}))]}
    cp "$source" "$folder/$(printf %04d "$i").${source##*.}"
  done
}
if [ "$(find "$short" -type f | wc -l)" -ne 1000 ]; then
  rm -rf "$short" && mkdir -p "$short/src"
  for ext in "${formats[@]}"; do encode 1 48000 2 "$short/src/one.$ext"; done
  copies "$short" 1000 "$short"/src/one.*
  rm -rf "$short/src"
fi
if [ "$(find "$small" -type f | wc -l)" -ne 1000 ]; then
  rm -rf "$small" && mkdir -p "$small/src"
  for ext in flac mp3 ogg wav; do
    encode 1 44100 2 "$small/src/stereo.$ext"
    encode 1 48000 1 "$small/src/mono.$ext"
  done
  copies "$small" 1000 "$small"/src/*
  rm -rf "$small/src"
fi

source "$(dirname "$0")/../timing.sh"
calc() { awk "BEGIN { print $1 }"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
verdict() {  # value comparison goal
  if [ "$(calc "($1 $2 $3) ? 1 : 0")" = 1 ]; then echo met; else echo MISSED; fi
}
declare -A best cpu memory
# One run of the analyser under /usr/bin/time: keeps the best wall seconds, the least
# processor seconds (user and system, every thread) and the least peak memory (KB) under key.
time_run() {  # key args...
  local key=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$files/time" "$analyse" --jsonl "$@" > /dev/null 2>&1 ||
    { echo "vellacor-analyse failed on $key" >&2; exit 1; }
  read -r wall user system peak < "$files/time"
  keep_best best "$key" "$wall"
  keep_best cpu "$key" "$(calc "$user + $system")"
  keep_best memory "$key" "$peak"
}
two_processes() {  # two -j 1 processes on the two halves of the long files
  "$analyse" --jsonl -j 1 "$long"/0[0-7].* > /dev/null &
  "$analyse" --jsonl -j 1 "$long"/0[89].* "$long"/1[0-5].* > /dev/null
  wait
}
time_two_processes() {  # key
  keep_best best "$1" "$(elapsed_seconds two_processes)"
}
ebur128_per_file() {  # folder: ffmpeg's loudness filter once per file, two at a time
  find "$1" -type f | sort | parallel -j 2 \
    ffmpeg -nostdin -hide_banner -nostats -loglevel error -i {} -af ebur128=peak=true -f null -
}
time_ebur128() {  # key folder
  keep_best best "$1" "$(elapsed_seconds ebur128_per_file "$2")"
}
echo "processors: $(nproc) usable; load average before: $(load)"
for round in $(seq "$rounds"); do
  time_run long-j1 -j 1 "$long"
  time_run long-j2 -j 2 "$long"
  time_two_processes long-two
  time_run mixed-j1 -j 1 "$mixed"
  time_run mixed-j2 -j 2 "$mixed"
  time_run short-j1 -j 1 "$short"
  time_run short-j2 -j 2 "$short"
  time_run small-j1 -j 1 "$small"
  time_run small-j2 -j 2 "$small"
  time_ebur128 small-ebur128 "$small"
  time_run one-file -j 1 "$long/01.flac"
  echo "round $round of $rounds done (load $(load))" >&2
done
echo "load average after timing: $(load)"

busy() {  # key: processor seconds of -j 1 over twice the wall seconds of -j 2
  calc "${cpu[$1-j1]} / (2 * ${best[$1-j2]})"
}
printf '16 one-minute files:  -j 1 %6.2f s   -j 2 %6.2f s   speed-up %.2f (goal >= 1.80)\n' \
  "${best[long-j1]}" "${best[long-j2]}" "$(calc "${best[long-j1]} / ${best[long-j2]}")"
printf '                      two -j 1 processes %6.2f s   -j 2 / two processes %.2f (goal <= 1.05)\n' \
  "${best[long-two]}" "$(calc "${best[long-j2]} / ${best[long-two]}")"
printf '                      -j 1 processor %6.2f s / (2 x -j 2 wall) = %.2f (goal >= 0.90 %s)\n' \
  "${cpu[long-j1]}" "$(busy long)" "$(verdict "$(busy long)" '>=' 0.9)"
printf 'mixed batch (8 x 1 min + 10 min): -j 1 %6.2f s (processor %6.2f s)   -j 2 %6.2f s\n' \
  "${best[mixed-j1]}" "${cpu[mixed-j1]}" "${best[mixed-j2]}"
printf '                      -j 1 processor / (2 x -j 2 wall) = %.2f (goal >= 0.90 %s)\n' \
  "$(busy mixed)" "$(verdict "$(busy mixed)" '>=' 0.9)"
printf '1000 one-second files: -j 1 %6.2f s (%.0f files/s)   -j 2 %6.2f s (%.0f files/s, goal >= 100)\n' \
  "${best[short-j1]}" "$(calc "1000 / ${best[short-j1]}")" \
  "${best[short-j2]}" "$(calc "1000 / ${best[short-j2]}")"
small_rate=$(calc "1000 / ${best[small-j2]}")
printf '1000 one-second files (FLAC, MP3, Ogg, WAV; 44.1 kHz stereo, 48 kHz mono):\n'
printf '                      -j 1 %6.2f s (%.0f files/s)   -j 2 %6.2f s (%.0f files/s, goal >= 1000 %s)\n' \
  "${best[small-j1]}" "$(calc "1000 / ${best[small-j1]}")" "${best[small-j2]}" "$small_rate" \
  "$(verdict "$small_rate" '>=' 1000)"
printf '                      ffmpeg ebur128 per file, GNU parallel -j 2: %6.2f s (%.0f files/s), %.1f times slower\n' \
  "${best[small-ebur128]}" "$(calc "1000 / ${best[small-ebur128]}")" \
  "$(calc "${best[small-ebur128]} / ${best[small-j2]}")"
one_mb=$(calc "${memory[one-file]} / 1024")
for key in small-j2 mixed-j2; do
  growth=$(calc "(${memory[$key]} - ${memory[one-file]}) / 1024")
  printf 'peak memory, %-8s %6.1f MB against one one-minute file %.1f MB: growth %.1f MB (goal <= 10 %s)\n' \
    "$key" "$(calc "${memory[$key]} / 1024")" "$one_mb" "$growth" "$(verdict "$growth" '<=' 10)"
done
