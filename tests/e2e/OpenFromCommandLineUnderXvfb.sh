#!/usr/bin/env bash
# `vellacor FILE` on the real executable under a virtual X server: the window shows, loads
# FILE (a tone made here with ffmpeg) by itself and shows the envelope and the six values
# the analyser gives for it (read by OCR), with no click.
# Usage: OpenFromCommandLineUnderXvfb.sh <vellacor> <artifact folder> <vellacor-analyse>
set -euo pipefail
source "$(dirname "$0")/common.sh"
run_in_xvfb "$0" "$@"
exe=$1
artifacts=$2
analyser=$3

mkdir -p "$artifacts"
make_temp_dir tmp
file="$tmp/a tone.flac"
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=440:duration=6" -ac 2 "$file"
unset QT_QPA_PLATFORM
export SDL_AUDIODRIVER=dummy
# The window and the analyser write the same decimal point, the one the OCR reads.
export LC_ALL=C.UTF-8

start_window "$artifacts/open-from-command-line.log" "$exe" "$file"
pid=$window_pid

window=$(wait_for_window "$pid" "$artifacts/open-from-command-line.log")
wait_for_results "$window" "$artifacts/open-from-command-line.png"
check_values_read "$artifacts/open-from-command-line.png" "$analyser" "$file" "$artifacts" \
  open-from-command-line-value
kill -0 "$pid" || fail "vellacor ended early"
echo "PASS"
