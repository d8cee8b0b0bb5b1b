#!/usr/bin/env bash
# A load as a person does it, on the real executable under a virtual X server: click the
# load button, type the file's path into the dialog, press Enter, wait for the values.
# Checks that the value labels changed and the display shows the lime envelope, and keeps
# before/after screenshots. Usage: LoadUnderXvfb.sh <vellacor executable> <audio file> <artifact folder>
set -euo pipefail
exe=$1
file=$2
artifacts=$3

if [ -z "${VELLACOR_E2E_IN_XVFB:-}" ]; then
  export VELLACOR_E2E_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

mkdir -p "$artifacts"
before="$artifacts/load-before.png"
after="$artifacts/load-after.png"
unset QT_QPA_PLATFORM
export SDL_AUDIODRIVER=dummy

"$exe" >"$artifacts/load.log" 2>&1 &
pid=$!
trap 'kill -KILL "$pid" 2>/dev/null || true' EXIT

window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --onlyvisible --name '^Vellacor$' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "FAIL: no window titled Vellacor"; cat "$artifacts/load.log"; exit 1; }
sleep 0.5
import -window "$window" "$before"

# The load button sits at (24, 24), 177 x 25.
xdotool mousemove --window "$window" 110 36 click 1
dialog=""
for _ in $(seq 1 100); do
  dialog=$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null | head -n 1 || true)
  [ -n "$dialog" ] && break
  sleep 0.1
done
[ -n "$dialog" ] || { echo "FAIL: the file dialog did not open"; exit 1; }
sleep 0.3
xdotool type --delay 5 "$file"
xdotool key Return

# Wait until the dialog is gone and the display shows the envelope.
crop() { /usr/bin/convert "$1" -crop "$2" +repage "$3"; }
lime_pixels() { /usr/bin/convert "$1" -crop 345x105+24+176 +repage -fill black +opaque 'rgb(0,255,0)' \
  -fill white -opaque 'rgb(0,255,0)' -format '%[fx:int(mean*w*h)]' info:; }
lime=0
for _ in $(seq 1 100); do
  sleep 0.2
  import -window "$window" "$after"
  lime=$(lime_pixels "$after")
  [ "$lime" -gt 500 ] && break
done
echo "lime pixels in the display: $lime (screenshots: $before, $after)"
[ "$lime" -gt 500 ] || { echo "FAIL: no envelope drawn"; exit 1; }

# Every value label must have changed from its "-.-" caption.
for rect in 105x25+25+312 105x25+145+312 105x25+265+312 105x25+25+368 105x25+145+368 105x25+265+368; do
  crop "$before" "$rect" "$artifacts/label-before.png"
  crop "$after" "$rect" "$artifacts/label-after.png"
  changed=$(/usr/bin/compare -metric AE "$artifacts/label-before.png" "$artifacts/label-after.png" null: 2>&1 || true)
  [ "${changed%% *}" != 0 ] || { echo "FAIL: the value label at $rect still shows its start caption"; exit 1; }
done
kill -0 "$pid" || { echo "FAIL: vellacor ended early"; exit 1; }
echo "PASS"
