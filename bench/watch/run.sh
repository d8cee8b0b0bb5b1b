#!/usr/bin/env bash
# How soon a watched folder gives a new file's result: a 10-minute FLAC copied into the folder
# of a running `vellacor-analyse --watch --jsonl`, timed from the copy's close to the result's
# line on standard output, beside the same file's analysis time by a plain run
# (`vellacor-analyse --jsonl FILE`), alternating, best of ROUNDS each. The difference is what
# the watching adds: the settle time (0.5 s by default) and the time to see the file.
# Goal: at most 1.00 s more than the plain analysis.
# Usage: bench/watch/run.sh [BUILD_DIR] [ROUNDS]
#   env BENCH_DIR: where the 10-minute file goes (default a folder in TMPDIR or /tmp)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
rounds=${2:-5}
files=${BENCH_DIR:-${TMPDIR:-/tmp}/vellacor-bench-watch}
analyse=$build/bin/vellacor-analyse
[ -x "$analyse" ] || { echo "missing $analyse: build first (make build)" >&2; exit 1; }
goal=1.00

echo "generating the 10-minute file in $files (first run only)" >&2
file=$(bash "$here/../make-long-files.sh" "$files" 600 flac)

work=$(mktemp -d)
watcher=
stop_watcher() {
  if [ -n "$watcher" ]; then kill -INT "$watcher" 2>/dev/null || true; wait "$watcher" || true; fi
  watcher=
}
trap 'stop_watcher; rm -rf "$work"' EXIT
mkdir "$work/in"

now_ns() { date +%s%N; }
# Waits until FILE holds TEXT (polling every 5 ms), at most a minute.
wait_for() {  # file text
  local deadline=$(($(now_ns) + 60000000000))
  until grep -qF -- "$2" "$1" 2>/dev/null; do
    [ "$(now_ns)" -lt "$deadline" ] || { echo "waited a minute for '$2' in $1" >&2; exit 1; }
    sleep 0.005
  done
}

"$analyse" --watch "$work/in" --jsonl > "$work/out.jsonl" 2> "$work/err.txt" &
watcher=$!
wait_for "$work/err.txt" "are not measured"

source "$here/../timing.sh"
declare -A best
for round in $(seq "$rounds"); do
  keep_best best plain "$(elapsed_seconds "$analyse" --jsonl "$file")"
  copy=$work/in/round-$round.flac
  cp "$file" "$copy"
  closed=$(now_ns)
  wait_for "$work/out.jsonl" "round-$round.flac"
  keep_best best watched "$(awk -v a="$closed" -v b="$(now_ns)" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')"
  rm -f "$copy"
  echo "round $round of $rounds done" >&2
done
stop_watcher
[ "$(grep -c '"integrated_lufs"' "$work/out.jsonl")" = "$rounds" ] ||
  { echo "the watch did not give one result per file:" >&2; cat "$work/out.jsonl" "$work/err.txt" >&2; exit 1; }

printf '10-minute FLAC: plain analysis %5.2f s   close to result in the watched folder %5.2f s   added %5.2f s (goal <= %s)\n' \
  "${best[plain]}" "${best[watched]}" \
  "$(awk -v a="${best[watched]}" -v b="${best[plain]}" 'BEGIN { printf "%.2f", a - b }')" "$goal"
