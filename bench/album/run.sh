#!/usr/bin/env bash
# Album mode's cost, measured in this run on two processors (taskset -c 0,1, -j 2):
#   - two albums of eight 40-second tracks (WAV, FLAC, MP3, Ogg Vorbis, Opus, AAC), the first
#      album's last track four times as long: --album against the same files without it,
#      best of ROUNDS. Goal: at most 1.05 times the time (an album costs nothing beyond its
#      tracks).
#   - how busy --album keeps the two processors to the last file: processor time (user +
#      system) over twice the wall time. Goal: at least 0.90, and beside it the same figure of
#      the run without --album, the peer that shows what this machine gives two workers now.
#   - --normalise with --album (FLAC copies, each measured again) against measuring alone:
#      the copies' cost, for the record.
# Usage: bench/album/run.sh [BUILD_DIR] [ROUNDS]   (env BENCH_DIR: where the files go)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
rounds=${2:-3}
files=${BENCH_DIR:-${TMPDIR:-/tmp}/vellacor-bench-album}
analyse=$build/bin/vellacor-analyse
[ -x "$analyse" ] || { echo "missing $analyse: build first (make build)" >&2; exit 1; }

encode() {  # seconds output
  [ -s "$2" ] && return 0
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "anoisesrc=colour=pink:sample_rate=48000:amplitude=0.25:duration=$1:seed=$RANDOM" \
    -f lavfi -i "sine=frequency=330:sample_rate=48000:duration=$1" \
    -filter_complex "[0][1]amix=inputs=2:normalize=0,volume='0.4+0.3*sin(2*PI*t/17)':eval=frame" \
    -ac 2 "$2"
}
formats=(wav flac mp3 ogg opus m4a)
for album in A B; do
  mkdir -p "$files/$album"
  for i in $(seq 0 7); do
    seconds=40
    [ "$album$i" = A7 ] && seconds=160
    encode "$seconds" "$files/$album/$(printf %02d "$i").${formats[$((i % 6))]}"
  done
done

source "$here/../timing.sh"
calc() { awk "BEGIN { print $1 }"; }
larger() { awk -v a="$1" -v b="$2" 'BEGIN { print (a > b ? a : b) }'; }
two() { taskset -c 0,1 "$analyse" -j 2 --jsonl "$@"; }
# Wall and processor seconds of one run on the two processors: "WALL CPU".
wall_and_cpu() {
  /usr/bin/time -f '%e %U %S' -o "$files/time.txt" taskset -c 0,1 "$analyse" -j 2 --jsonl "$@" \
    > /dev/null 2>&1
  awk '{ printf "%.4f %.4f\n", $1, $2 + $3 }' "$files/time.txt"
}
declare -A best
busy_album=0
busy_plain=0
for round in $(seq "$rounds"); do
  read -r wall cpu < <(wall_and_cpu "$files/A" "$files/B")
  keep_best best plain "$wall"
  busy_plain=$(larger "$busy_plain" "$(calc "$cpu / (2 * $wall)")")
  read -r wall cpu < <(wall_and_cpu --album "$files/A" "$files/B")
  keep_best best album "$wall"
  busy_album=$(larger "$busy_album" "$(calc "$cpu / (2 * $wall)")")
  rm -rf "$files/out"
  keep_best best copies "$(elapsed_seconds two --album --normalise -16 --out "$files/out" \
    "$files/A" "$files/B")"
  echo "round $round of $rounds done" >&2
done
rm -rf "$files/out" "$files/time.txt"

printf 'two albums, -j 2 on two processors: plain %6.2f s   --album %6.2f s   ratio %.2f (goal <= 1.05)\n' \
  "${best[plain]}" "${best[album]}" "$(calc "${best[album]} / ${best[plain]}")"
printf '  processors busy: --album %.2f (goal >= 0.90)   plain %.2f (the peer)\n' \
  "$busy_album" "$busy_plain"
printf '  --album --normalise (FLAC copies): %6.2f s, %.2f times measuring alone\n' \
  "${best[copies]}" "$(calc "${best[copies]} / ${best[album]}")"
