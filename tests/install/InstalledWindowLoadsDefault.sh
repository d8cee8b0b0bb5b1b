#!/usr/bin/env bash
# The installed window, started from its installed place under a virtual X server: the load
# button, then Escape in the dialog; the window must find Quillamore.wav in its data folder
# (not beside it) and show the envelope and the six values.
# Usage: InstalledWindowLoadsDefault.sh <installed vellacor> <artifact folder>
set -euo pipefail
source "$(dirname "$0")/../e2e/common.sh"
run_in_xvfb "$0" "$@"
exe=$1
artifacts=$2

mkdir -p "$artifacts"
[ ! -e "$(dirname "$exe")/Quillamore.wav" ] || fail "a Quillamore.wav lies beside $exe"
unset QT_QPA_PLATFORM
export SDL_AUDIODRIVER=dummy

start_window "$artifacts/installed-window.log" "$exe"
pid=$window_pid

window=$(wait_for_window "$pid" "$artifacts/installed-window.log")
cancel_load_dialog "$window"
wait_for_results "$window" "$artifacts/installed-window.png"
kill -0 "$pid" || fail "vellacor ended early"
echo "PASS"
