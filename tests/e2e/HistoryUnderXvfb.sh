#!/usr/bin/env bash
# The loudness history on the real executable under a virtual X server: a file loaded through
# the dialog, H pressed in the main window, the history's own window found by its title and
# its picture checked for what it shows whether or not the meter kept a history (the target
# line across the plot, the play line at the start), and its four numbers read by OCR against
# the analyser's for the same file; the main window keeps its size. Keeps a screenshot.
# Usage: HistoryUnderXvfb.sh <vellacor> <audio file> <artifact folder> <vellacor-analyse>
set -euo pipefail
source "$(dirname "$0")/common.sh"
run_in_xvfb "$0" "$@"
exe=$1
file=$2
artifacts=$3
analyser=$4

mkdir -p "$artifacts"
shot="$artifacts/history.png"
unset QT_QPA_PLATFORM
export SDL_AUDIODRIVER=dummy
# The window and the analyser write the same decimal point, the one the OCR reads.
export LC_ALL=C.UTF-8
# The window remembers its size, place and target: here in a folder of this run alone.
make_temp_dir config
export XDG_CONFIG_HOME=$config

start_window "$artifacts/history.log" "$exe"
pid=$window_pid

window=$(wait_for_window "$pid" "$artifacts/history.log")
load_through_dialog "$window" "$file"
wait_for_results "$window" "$artifacts/history-main.png"

xdotool windowfocus --sync "$window"
xdotool key h
history=""
for _ in $(seq 1 "$(tries_for 10)"); do
  history=$(xdotool search --onlyvisible --name '^Loudness history' 2>/dev/null | head -n 1 || true)
  [ -n "$history" ] && break
  sleep 0.1
done
[ -n "$history" ] || fail "H opened no history window"
title=$(xdotool getwindowname "$history")
[[ "$title" == *"$(basename "$file")" ]] || fail "the history's title does not name the file: $title"
eval "$(xdotool getwindowgeometry --shell "$history")"
echo "history window $history: ${WIDTH}x${HEIGHT}, \"$title\""
[ "$WIDTH" = 900 ] && [ "$HEIGHT" = 420 ] || fail "the history window is ${WIDTH}x${HEIGHT}, not 900x420"

sleep 0.5  # let the first paint land
import -window "$history" "$shot"
# Pixels of exactly one colour in the screenshot, or in a crop of it.
count_colour() {
  /usr/bin/convert "$1" ${3:+-crop "$3" +repage} -fill black +opaque "$2" -fill white -opaque "$2" \
    -format '%[fx:int(mean*w*h)]' info:
}
target=$(count_colour "$shot" 'rgb(255,160,0)')
play=$(count_colour "$shot" 'rgb(255,255,255)' "1x${HEIGHT}+44+0")
short=$(count_colour "$shot" 'rgb(0,255,0)')
echo "target line pixels: $target, play line pixels in column 44: $play," \
  "short-term curve pixels: $short (screenshot: $shot)"
# The plot is 900 - 44 - 12 = 844 pixels wide.
[ "$target" -ge 800 ] || fail "no target line across the plot"
[ "$play" -ge 100 ] || fail "no play line at the start of the plot"
# The bundled file's short-term curve runs across the plot.
[ "$short" -ge 400 ] || fail "no short-term curve across the plot"

# The four numbers above the plot, each in its own colour on black: integrated, max
# momentary, max short-term (LUFS) and the peak-to-loudness ratio (dB). Each is found by the
# pixels of its colour in the top 28 rows and read with a margin around them; the analyser
# gives the same numbers on lines 1, 7, 8 and 9 of its block.
mapfile -t numbers < <("$analyser" "$file" | sed -n '2p; 8,10p' | awk '{ print $(NF - 1) }')
[ "${#numbers[@]}" = 4 ] || fail "the analyser gave no four numbers for $file"
pairs=()
for entry in "integrated|rgb(0,255,255)|0|LUFS" "max-momentary|rgb(64,128,255)|1|LUFS" \
  "max-short-term|rgb(0,255,0)|2|LUFS" "plr|rgb(255,255,255)|3|dB"; do
  IFS='|' read -r name colour index unit <<<"$entry"
  box=$(/usr/bin/convert "$shot" -crop 900x28+0+0 +repage -fill black +opaque "$colour" \
    -format '%@' info:)
  IFS='x+' read -r w h x y <<<"$box"
  [ "$w" -gt 10 ] || fail "no $name number above the plot"
  region="$((w + 8))x$((h + 10))+$((x - 4))+$((y - 5))"
  text=$(read_value_text "$shot" "$region" "$artifacts/history-value-$name.png" LUFSdB)
  pairs+=("$name|$text|${numbers[index]} $unit")
done
echo "the four numbers read off $shot:"
compare_read_texts "$artifacts/history-value-" "${pairs[@]}"

eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 394 ] && [ "$HEIGHT" = 417 ] || fail "the main window is now ${WIDTH}x${HEIGHT}"
kill -0 "$pid" || fail "vellacor ended early"
echo "PASS"
