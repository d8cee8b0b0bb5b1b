#!/usr/bin/env bash
# Starts the real executable on a virtual X server, finds the window titled "Vellacor",
# checks its place, its client size and a few pixels of its picture, and keeps a screenshot.
# Usage: WindowUnderXvfb.sh <vellacor executable> <artifact folder>
set -euo pipefail
source "$(dirname "$0")/common.sh"
run_in_xvfb "$0" "$@"
exe=$1
artifacts=$2

mkdir -p "$artifacts"
shot="$artifacts/vellacor-window.png"
unset QT_QPA_PLATFORM
export SDL_AUDIODRIVER=dummy  # no sound card here; a failing start would open a warning box

start_window "$artifacts/vellacor.log" "$exe"
pid=$window_pid

window=$(wait_for_window "$pid" "$artifacts/vellacor.log")

eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window $window: ${WIDTH}x${HEIGHT}"
# Without a window manager there is no frame: the window's size is its client area.
[ "$WIDTH" = 394 ] && [ "$HEIGHT" = 417 ] || { echo "FAIL: client size ${WIDTH}x${HEIGHT}"; exit 1; }
# The designed position: the screen's top-left corner, not where Qt would centre it.
echo "window at ${X},${Y}"
[ "$X" = 0 ] && [ "$Y" = 0 ] || { echo "FAIL: the window is at ${X},${Y}, not at 0,0"; exit 1; }

sleep 0.5  # let the first paint land
import -window "$window" "$shot"
pixel() { /usr/bin/convert "$shot" -format "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]" \
  -crop "1x1+$1+$2" info:; }
display=$(pixel 196 228)     # middle of the waveform display
integrated=$(pixel 30 315)   # inside the integrated value label
face=$(pixel 5 5)            # window background
echo "display $display, value label $integrated, window $face (screenshot: $shot)"
[ "$display" = "0,0,0" ] || { echo "FAIL: the display is not black"; exit 1; }
[ "$integrated" = "0,0,0" ] || { echo "FAIL: the value label is not black"; exit 1; }
[ "$face" != "0,0,0" ] || { echo "FAIL: the window background is black"; exit 1; }
kill -0 "$pid" || { echo "FAIL: vellacor ended early"; exit 1; }
echo "PASS"
