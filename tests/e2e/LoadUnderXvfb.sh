#!/usr/bin/env bash
# A load as a person does it, on the real executable under a virtual X server: click the
# load button, type the file's path into the dialog, press Enter, wait for the values.
# Checks that the display shows the lime envelope and that the six labels show, read by
# OCR, the values the analyser gives for the same file; keeps before/after screenshots.
# Usage: LoadUnderXvfb.sh <vellacor> <audio file> <artifact folder> <vellacor-analyse>
set -euo pipefail
source "$(dirname "$0")/common.sh"
run_in_xvfb "$0" "$@"
exe=$1
file=$2
artifacts=$3
analyser=$4

mkdir -p "$artifacts"
before="$artifacts/load-before.png"
after="$artifacts/load-after.png"
unset QT_QPA_PLATFORM
export SDL_AUDIODRIVER=dummy
# The window and the analyser write the same decimal point, the one the OCR reads.
export LC_ALL=C.UTF-8

start_window "$artifacts/load.log" "$exe"
pid=$window_pid

window=$(wait_for_window "$pid" "$artifacts/load.log")
sleep 0.5
import -window "$window" "$before"
[ "$(lime_pixels "$before")" = 0 ] || fail "the display is not black before the load"
values_shown "$before" >/dev/null && fail "values shown before the load"

load_through_dialog "$window" "$file"
wait_for_results "$window" "$after"
check_values_read "$after" "$analyser" "$file" "$artifacts" load-value
kill -0 "$pid" || fail "vellacor ended early"
echo "PASS"
