#!/usr/bin/env bash
# How soon a watched folder gives a new file's result: a 10-minute FLAC copied into the folder
# of a running `vellacor-analyse --watch --jsonl`, timed from the copy's close to the result's
# line on standard output, beside the same file's analysis time by a plain run
# (`vellacor-analyse --jsonl FILE`), alternating, best of ROUNDS each. The difference is what
# the watching adds: the settle time (0.5 s by default) and the time to see the file.
# Goal: at most 1.00 s more than the plain analysis. Beside it, a second watch with two --spec
# and --report-dir: what a report per file adds (no goal).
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
watchers=()
stop_watchers() {
  local pid
  for pid in "${watchers[@]}"; do kill -INT "$pid" 2>/dev/null || true; wait "$pid" || true; done
  watchers=()
}
trap 'stop_watchers; rm -rf "$work"' EXIT

now_ns() { date +%s%N; }
# Waits until FILE holds TEXT (polling every 5 ms), at most a minute.
wait_for() {  # file text
  local deadline=$(($(now_ns) + 60000000000))
  until grep -qF -- "$2" "$1" 2>/dev/null; do
    [ "$(now_ns)" -lt "$deadline" ] || { echo "waited a minute for '$2' in $1" >&2; exit 1; }
    sleep 0.005
  done
}

# Two watches, each on a folder of its own: plain, and with verdicts and a report per file
# when this build writes reports.
kinds=(plain)
declare -A extra=([plain]="")
help=$("$analyse" --help)  # read whole: grep -q in a pipe under pipefail could fail
if grep -q -- '--report-dir' <<<"$help"; then
  kinds+=(judged)
  extra[judged]="--spec ebu-r128 --spec spotify --report-dir $work/reports"
fi
for kind in "${kinds[@]}"; do
  mkdir "$work/$kind"
  # shellcheck disable=SC2086  # the extra options are words
  "$analyse" --watch "$work/$kind" --jsonl ${extra[$kind]} > "$work/$kind.jsonl" 2> "$work/$kind.err" &
  watchers+=($!)
  wait_for "$work/$kind.err" "are not measured"
done

source "$here/../timing.sh"
declare -A best
for round in $(seq "$rounds"); do
  keep_best best analysis "$(elapsed_seconds "$analyse" --jsonl "$file")"
  for kind in "${kinds[@]}"; do
    copy=$work/$kind/round-$round.flac
    cp "$file" "$copy"
    closed=$(now_ns)
    wait_for "$work/$kind.jsonl" "round-$round.flac"
    keep_best best "$kind" "$(awk -v a="$closed" -v b="$(now_ns)" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')"
    rm -f "$copy"
  done
  echo "round $round of $rounds done" >&2
done
stop_watchers
for kind in "${kinds[@]}"; do
  [ "$(grep -c '"integrated_lufs"' "$work/$kind.jsonl")" = "$rounds" ] ||
    { echo "the $kind watch did not give one result per file:" >&2; cat "$work/$kind.jsonl" "$work/$kind.err" >&2; exit 1; }
done

added() { awk -v a="$1" -v b="${best[analysis]}" 'BEGIN { printf "%.2f", a - b }'; }
printf '10-minute FLAC: plain analysis %5.2f s\n' "${best[analysis]}"
printf '  watched folder, close to result %5.2f s   added %5.2f s (goal <= %s)\n' \
  "${best[plain]}" "$(added "${best[plain]}")" "$goal"
if [ -n "${best[judged]:-}" ]; then
  printf '  with two --spec and --report-dir  %5.2f s   added %5.2f s (the report: no goal)\n' \
    "${best[judged]}" "$(added "${best[judged]}")"
else
  echo "  (this build has no --report-dir: the watch with reports was not timed)"
fi
