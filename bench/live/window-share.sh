#!/usr/bin/env bash
# Inside a virtual X server: the window's processor share (percent of one core) with the
# live meter open, less its share with it closed, over VELLACOR_BENCH_SECONDS each; prints
# the difference. The open share is measured VELLACOR_BENCH_WARMUP seconds after the meter
# opens (1 unless set; more than a minute measures the graph scrolling the latest minute on).
# Usage: window-share.sh <vellacor>
set -euo pipefail
source "$(dirname "$0")/../../tests/support/processes.sh"
seconds=${VELLACOR_BENCH_SECONDS:-10}
warmup=${VELLACOR_BENCH_WARMUP:-1}
ticks=$(getconf CLK_TCK)
cpu_seconds() { awk -v t="$ticks" '{ printf "%.3f\n", ($14 + $15) / t }' "/proc/$1/stat"; }
make_temp_dir logs
unset QT_QPA_PLATFORM
start_process "$logs/window.log" "$1"
pid=$started_pid
window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --onlyvisible --name '^Vellacor$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || fail "no window"
share() {
  local before after
  before=$(cpu_seconds "$pid")
  sleep "$seconds"
  after=$(cpu_seconds "$pid")
  awk -v a="$before" -v b="$after" -v s="$seconds" 'BEGIN { printf "%.3f\n", (b - a) / s * 100 }'
}
sleep 1
closed=$(share)
xdotool windowfocus --sync "$window"
xdotool key l
sleep "$warmup"
open=$(share)
awk -v o="$open" -v c="$closed" 'BEGIN { printf "%.2f\n", o - c }'
