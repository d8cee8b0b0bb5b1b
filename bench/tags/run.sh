#!/usr/bin/env bash
# What --tag costs over the measuring it needs, in this run: a library of 200 generated files
# (10 s each; FLAC, WAV, MP3, Ogg Vorbis, Opus and M4A in turn, 44.1 and 48 kHz) measured, and
# measured and tagged, with the same -j, alternating, best of ROUNDS. Every tagged round starts
# from a fresh copy of the library (copied outside the timing), so each file is rewritten
# through its checked copy: the copy, the tags, the audio packets of both files compared (read,
# never decoded) and the rename on top of the measuring.
# Goal: tagging at most 1.10 times the measuring. The tags of up to 2 x JOBS files are written
# beside the measuring, which hides them in wall time when processors are free: processor
# time, printed beside, shows their cost whole.
# Usage: bench/tags/run.sh [BUILD_DIR] [ROUNDS] [JOBS]   (env BENCH_DIR: where the files go)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
rounds=${2:-3}
jobs=${3:-2}
files=${BENCH_DIR:-${TMPDIR:-/tmp}/vellacor-bench-tags}
analyse=$build/bin/vellacor-analyse
[ -x "$analyse" ] || { echo "missing $analyse: build first (make build)" >&2; exit 1; }

library=$files/library
work=$files/work
formats=(flac wav mp3 ogg opus m4a)
if [ "$(find "$library" -type f 2>/dev/null | wc -l)" -ne 200 ]; then
  rm -rf "$library" && mkdir -p "$library/src"
  for ext in "${formats[@]}"; do
    for rate in 44100 48000; do
      [ "$ext" = opus ] && [ "$rate" = 44100 ] && continue
      ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "anoisesrc=colour=pink:sample_rate=$rate:amplitude=0.25:duration=10:seed=7" \
        -f lavfi -i "sine=frequency=330:sample_rate=$rate:duration=10" \
        -filter_complex "[0][1]amix=inputs=2:normalize=0,volume='0.4+0.3*sin(2*PI*t/7)':eval=frame" \
        -ac 2 "$library/src/$rate.$ext"
    done
  done
  for i in $(seq 0 199); do
    ext=${formats[$((i % 6))]}
    rate=$([ $((i % 2)) = 0 ] || [ "$ext" = opus ] && echo 48000 || echo 44100)
    cp "$library/src/$rate.$ext" "$library/$(printf %03d "$i").$ext"
  done
  rm -rf "$library/src"
fi

source "$here/../timing.sh"
calc() { awk "BEGIN { print $1 }"; }
declare -A best
fresh_copy() { rm -rf "$work" && cp -r "$library" "$work"; }
# Processor seconds (user and system) of a command, its output discarded.
cpu_seconds() {
  /usr/bin/time -f '%U %S' -o "$files/cpu" "$@" >/dev/null 2>&1 || return 1
  awk '{ printf "%.4f\n", $1 + $2 }' "$files/cpu"
}
for round in $(seq "$rounds"); do
  fresh_copy
  keep_best best measure "$(elapsed_seconds "$analyse" --jsonl -j "$jobs" "$work")"
  keep_best best tag "$(elapsed_seconds "$analyse" --jsonl --tag -j "$jobs" "$work")"
  fresh_copy
  keep_best best measure-cpu "$(cpu_seconds "$analyse" --jsonl -j "$jobs" "$work")"
  keep_best best tag-cpu "$(cpu_seconds "$analyse" --jsonl --tag -j "$jobs" "$work")"
  echo "round $round of $rounds done" >&2
done
# Every file of the last round carries its tags: a tagged run left nothing half done.
tagged=$("$analyse" --jsonl --tag --dry-run -j "$jobs" "$work" |
  grep -c '"present": {"\(REPLAYGAIN\|R128\)_TRACK_GAIN"' || true)
[ "$tagged" = 200 ] || { echo "only $tagged of 200 files carry tags" >&2; exit 1; }
rm -rf "$work"

printf '200 files, -j %s: measure %6.2f s   measure and tag %6.2f s   ratio %.3f (goal <= 1.10)\n' \
  "$jobs" "${best[measure]}" "${best[tag]}" "$(calc "${best[tag]} / ${best[measure]}")"
printf '  processor time:  measure %6.2f s   measure and tag %6.2f s   ratio %.3f\n' \
  "${best[measure-cpu]}" "${best[tag-cpu]}" "$(calc "${best[tag-cpu]} / ${best[measure-cpu]}")"
rm -f "$files/cpu"
