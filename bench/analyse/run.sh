#!/usr/bin/env bash
# How fast vellacor-analyse measures a 10-minute file in each format it meets most (FLAC,
# MP3, Ogg Vorbis, Opus, 16-bit WAV, 24-bit 96 kHz WAV, 5.1 FLAC), against the plain decode
# (the floor: nothing can measure faster than it decodes), ffmpeg's ebur128 filter with true
# peak, and a direct libebur128 baseline fed by ffmpeg. Whole processes, all in this run,
# alternating, best of ROUNDS. Then the analyser's peak memory on a 3-hour file against a
# 1-minute file of the same format.
# vellacor-analyse measures a long file in parts at once, one per processor (the peers run
# one decoding thread); the table of processor seconds shows the work apart from the waiting.
# Goals: vellacor-analyse at most 1.2 times the decode floor on FLAC, MP3, Ogg and Opus, at
# most 2 times on 16-bit WAV; ffmpeg's ebur128 at least 3 times slower than vellacor-analyse
# on every format; the 3-hour file's peak memory within 10 MB of the 1-minute file's. With
# two processors or more (`taskset -c 0,1 bench/analyse/run.sh`), measured in parts by the
# pool: at most 0.6 times the single-threaded decode floor on every format.
# Usage: bench/analyse/run.sh [BUILD_DIR] [ROUNDS]
#   env BENCH_DIR: where the generated files go (default a folder in TMPDIR or /tmp)
#   env KINDS: the formats to time (names from make-long-files.sh; default all seven)
#   env MEMORY_KIND: the format of the memory files (default flac; "none" skips them)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
rounds=${2:-3}
files=${BENCH_DIR:-${TMPDIR:-/tmp}/vellacor-bench-analyse}
read -r -a kinds <<< "${KINDS:-flac mp3 ogg opus wav wav24 flac51}"
memory_kind=${MEMORY_KIND:-flac}
analyse=$build/bin/vellacor-analyse
baseline=$build/bin/bench_ebur128_baseline
for tool in "$analyse" "$baseline" /usr/bin/time; do
  [ -x "$tool" ] || { echo "missing $tool: build first, and run scripts/install-deps.sh" >&2; exit 1; }
done

# The goals, by format: most times the decode floor (empty: no goal), least times faster
# than ffmpeg's ebur128.
declare -A floor_goal=([flac]=1.2 [mp3]=1.2 [ogg]=1.2 [opus]=1.2 [wav]=2)
peer_goal=3
memory_goal_mb=10
parts_goal=0.6  # times the decode floor, on two processors or more

echo "generating the files in $files (first run only)" >&2
mapfile -t paths < <(bash "$here/../make-long-files.sh" "$files" 600 "${kinds[@]}")
[ ${#paths[@]} -eq ${#kinds[@]} ] || { echo "could not generate the files" >&2; exit 1; }

# The baseline is told the decoded layout, read here, outside the timing.
stream_of() {  # file field
  ffprobe -v error -select_streams a:0 -show_entries "stream=$2" -of csv=p=0 "$1"
}
declare -A layout
for i in "${!kinds[@]}"; do
  layout[${paths[$i]}]="$(stream_of "${paths[$i]}" channels) $(stream_of "${paths[$i]}" sample_rate)"
done

names=(decode vellacor-analyse ffmpeg-ebur128 libebur128)
quiet=(-nostdin -hide_banner -nostats -loglevel error)
run_one() {  # name file
  case $1 in
    decode) ffmpeg "${quiet[@]}" -threads 1 -i "$2" -f null - ;;
    vellacor-analyse) "$analyse" "$2" ;;
    ffmpeg-ebur128) ffmpeg "${quiet[@]}" -i "$2" -af ebur128=peak=true -f null - ;;
    libebur128) ffmpeg "${quiet[@]}" -i "$2" -f f32le - |
                  "$baseline" ${layout[$2]} ;;  # channels and rate: two words
  esac
}
source "$here/../timing.sh"
calc() { awk "BEGIN { print ($1) }"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
# Processor seconds (user and system) of every child this shell has waited for, from the
# `times` builtin, run in this shell (a subshell would count its own children only): on a
# shared machine it shows the work apart from the waiting. Sets cpu_now.
children_cpu() {
  times > "$files/times"
  cpu_now=$(awk 'NR == 2 { for (i = 1; i <= 2; ++i) { split($i, t, "m"); s += t[1] * 60 + t[2] } print s }' "$files/times")
}

echo "processors: $(nproc) usable; load average before: $(load)"
declare -A best cpu
for round in $(seq "$rounds"); do
  for i in "${!kinds[@]}"; do
    for name in "${names[@]}"; do
      children_cpu
      cpu_start=$cpu_now
      seconds=$(elapsed_seconds run_one "$name" "${paths[$i]}") ||
        { echo "$name failed on ${paths[$i]}" >&2; exit 1; }
      children_cpu
      key="$name|${kinds[$i]}"
      keep_best cpu "$key" "$(calc "$cpu_now - $cpu_start")"
      keep_best best "$key" "$seconds"
    done
  done
  echo "round $round of $rounds done (load $(load))" >&2
done
echo "load average after timing: $(load)"

verdict() {  # value comparison goal
  if [ "$(calc "$1 $2 $3")" = 1 ]; then echo met; else echo MISSED; fi
}
echo
echo "best of $rounds, seconds (10-minute files)"
printf '%-7s %8s %9s %9s %10s  %-22s %-20s  %s\n' format decode analyse ebur128 libebur128 \
  "analyse/decode (goal)" "ebur128/analyse (goal)" "in parts (goal)"
for kind in "${kinds[@]}"; do
  floor=${best[decode|$kind]}
  ours=${best[vellacor-analyse|$kind]}
  peer=${best[ffmpeg-ebur128|$kind]}
  over_floor=$(calc "$ours / $floor")
  under_peer=$(calc "$peer / $ours")
  if [ -n "${floor_goal[$kind]:-}" ]; then
    floor_text=$(printf '%.2f (<= %s %s)' "$over_floor" "${floor_goal[$kind]}" \
      "$(verdict "$over_floor" '<=' "${floor_goal[$kind]}")")
  else
    floor_text=$(printf '%.2f' "$over_floor")
  fi
  if [ "$(nproc)" -ge 2 ]; then
    parts_text="<= $parts_goal $(verdict "$over_floor" '<=' "$parts_goal")"
  else
    parts_text="(one processor: no goal)"
  fi
  printf '%-7s %8.2f %9.2f %9.2f %10.2f  %-22s %.2f (>= %s %s)  %s\n' "$kind" "$floor" "$ours" \
    "$peer" "${best[libebur128|$kind]}" "$floor_text" "$under_peer" "$peer_goal" \
    "$(verdict "$under_peer" '>=' "$peer_goal")" "$parts_text"
done

echo
echo "least processor seconds (user + system, all threads and processes) of the $rounds rounds"
printf '%-7s %8s %9s %9s %10s\n' format decode analyse ebur128 libebur128
for kind in "${kinds[@]}"; do
  printf '%-7s %8.2f %9.2f %9.2f %10.2f\n' "$kind" "${cpu[decode|$kind]}" \
    "${cpu[vellacor-analyse|$kind]}" "${cpu[ffmpeg-ebur128|$kind]}" "${cpu[libebur128|$kind]}"
done

[ "$memory_kind" = none ] && exit 0
echo
echo "generating the 1-minute and 3-hour $memory_kind files (first run only)" >&2
short=$(bash "$here/../make-long-files.sh" "$files" 60 "$memory_kind")
long=$(bash "$here/../make-long-files.sh" "$files" 10800 "$memory_kind")
peak_kb() {  # file
  /usr/bin/time -f %M -o "$files/max-rss" "$analyse" "$1" > /dev/null 2>&1
  cat "$files/max-rss"
}
short_kb=$(peak_kb "$short")
long_kb=$(peak_kb "$long")
growth_mb=$(calc "($long_kb - $short_kb) / 1024")
printf 'peak memory of vellacor-analyse (%s): 1 minute %.1f MB, 3 hours %.1f MB, growth %.1f MB (<= %s %s)\n' \
  "$memory_kind" "$(calc "$short_kb / 1024")" "$(calc "$long_kb / 1024")" "$growth_mb" \
  "$memory_goal_mb" "$(verdict "$growth_mb" '<=' "$memory_goal_mb")"
echo "load average at the end: $(load)"
