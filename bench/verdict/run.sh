#!/usr/bin/env bash
# What the verdicts and the PDF report add to the analysis of a batch: 100 one-minute files
# (four different programmes, 44.1 and 48 kHz, WAV and FLAC) measured by vellacor-analyse
# --jsonl, and the same batch with `--spec ebu-r128 --spec spotify`, then with `--report
# OUT.pdf` too, alternating, best of ROUNDS, each printed as its ratio to the plain run. Goal
# (verdicts and report): at most 1.05 (5 % more). A build without --report (the report not
# there yet) times the verdicts alone, and says so.
# Usage: bench/verdict/run.sh [BUILD_DIR] [ROUNDS]
#   env BENCH_DIR: where the files go (default a folder in TMPDIR or /tmp)
#   env JOBS: files measured at a time (default 4, a share of a machine used by others)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
rounds=${2:-5}
jobs=${JOBS:-4}
files=${BENCH_DIR:-${TMPDIR:-/tmp}/vellacor-bench-verdict}
analyse=$build/bin/vellacor-analyse
[ -x "$analyse" ] || { echo "missing $analyse: build first (make build)" >&2; exit 1; }
goal=1.05

batch=$files/batch
mkdir -p "$batch"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Four programmes of a minute, each written through a temporary name so an interrupted run
# leaves no short file, then copied to make the hundred.
if [ "$(find "$batch" -name '*.*' -type f | wc -l)" -ne 100 ]; then
  rm -rf "$batch" && mkdir -p "$batch"
  for i in 0 1 2 3; do
    rate=$([ $((i % 2)) = 0 ] && echo 44100 || echo 48000)
    ext=$([ $i -lt 2 ] && echo wav || echo flac)
    ffmpeg -nostdin -hide_banner -loglevel error -y \
      -f lavfi -i "anoisesrc=colour=pink:sample_rate=$rate:amplitude=0.25:duration=60:seed=$((i + 3))" \
      -f lavfi -i "sine=frequency=$((220 + 110 * i)):sample_rate=$rate:duration=60" \
      -filter_complex "[0][1]amix=inputs=2:normalize=0,volume='0.35+0.3*sin(2*PI*t/13)':eval=frame,pan=stereo|c0=c0|c1=0.8*c0" \
      "$work/source-$i.$ext"
  done
  for n in $(seq 0 99); do
    source=$(ls "$work"/source-$((n % 4)).*)
    cp "$source" "$batch/$(printf %03d "$n").${source##*.}"
  done
fi

judged=(--spec ebu-r128 --spec spotify)
# The help is read whole first: grep -q would stop reading at its match, and under pipefail
# the analyser's broken pipe would read as a missing option.
help=$("$analyse" --help)
kinds=(verdicts)
grep -q -- '--report ' <<<"$help" && kinds+=(reported)

# Exit status 3 is a file failing a delivery specification, which the programmes do (they are not at
# -23 LUFS): a measured batch all the same.
run_judged() {  # kind
  local status=0 more=()
  [ "$1" = reported ] && more=(--report "$work/out.pdf")
  "$analyse" --jsonl -j "$jobs" "${judged[@]}" "${more[@]}" "$batch" || status=$?
  [ "$status" = 0 ] || [ "$status" = 3 ]
}

source "$here/../timing.sh"
declare -A best
for round in $(seq "$rounds"); do
  keep_best best plain "$(elapsed_seconds "$analyse" --jsonl -j "$jobs" "$batch")"
  for kind in "${kinds[@]}"; do keep_best best "$kind" "$(elapsed_seconds run_judged "$kind")"; done
  echo "round $round of $rounds done" >&2
done

ratio() { awk -v a="$1" -v b="${best[plain]}" 'BEGIN { printf "%.3f", a / b }'; }
printf '100 one-minute files, -j %s: plain %6.2f s\n' "$jobs" "${best[plain]}"
printf '  two --spec                %6.2f s   ratio %s\n' "${best[verdicts]}" "$(ratio "${best[verdicts]}")"
if [ -n "${best[reported]:-}" ]; then
  [ -s "$work/out.pdf" ] || { echo "no report was written" >&2; exit 1; }
  printf '  two --spec and --report   %6.2f s   ratio %s (goal <= %s)\n' \
    "${best[reported]}" "$(ratio "${best[reported]}")" "$goal"
else
  echo "  (this build has no --report: the goal applies to the verdicts alone, above: <= $goal)"
fi
