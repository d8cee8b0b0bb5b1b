# Shared steps of the end-to-end scripts: a virtual X server, the window, the load dialog,
# reading the screenshot, and a sound server of the test's own. Source it after `set -euo pipefail`.
# Starting, stopping and cleaning up (and fail) come from tests/support/processes.sh.
source "$(dirname "${BASH_SOURCE[0]}")/../support/processes.sh"

# Runs the calling script again inside xvfb-run (once): `run_in_xvfb "$0" "$@"`.
# Inside, waits until the server takes connections: once, with another test building a
# package beside it, the window could not connect to the display xvfb-run had just handed over.
run_in_xvfb() {
  if [ -z "${VELLACOR_E2E_IN_XVFB:-}" ]; then
    export VELLACOR_E2E_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
  fi
  for _ in $(seq 1 "$(tries_for 5)"); do
    xdotool getdisplaygeometry > /dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "the virtual X server at $DISPLAY never answered"
}

# Starts the window (exe and its arguments) with its output in log, stops it at exit, and
# sets window_pid: `start_window LOG EXE ARGS...`.
start_window() {
  local log=$1
  shift
  : >"$log"
  start_process "$log" "$@"
  window_pid=$started_pid
}

# Prints the id of the window titled "Vellacor" once it shows; fails if the process
# (pid, log) ends first.
wait_for_window() {
  local pid=$1 log=$2 window=""
  for _ in $(seq 1 "$(tries_for 10)"); do
    window=$(xdotool search --onlyvisible --name '^Vellacor$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && { echo "$window"; return 0; }
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; fail "vellacor exited before showing its window"; }
    sleep 0.1
  done
  fail "no window titled Vellacor"
}

# Clicks the load button (24, 24, 177 x 25) and waits for the file dialog to show.
open_load_dialog() {
  local window=$1 dialog=""
  xdotool mousemove --window "$window" 110 36 click 1
  for _ in $(seq 1 "$(tries_for 10)"); do
    dialog=$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null | head -n 1 || true)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "the file dialog did not open"
  sleep 0.3
}

# Opens the dialog, types file into it, presses Enter.
load_through_dialog() {
  open_load_dialog "$1"
  xdotool type --delay 5 "$2"
  xdotool key Return
}

# Opens the dialog and cancels it with Escape: the window loads its default Quillamore.wav.
cancel_load_dialog() {
  open_load_dialog "$1"
  xdotool key Escape
}

# Lime pixels in the waveform display (24, 176, 345 x 105) of a screenshot.
lime_pixels() {
  /usr/bin/convert "$1" -crop 345x105+24+176 +repage -fill black +opaque 'rgb(0,255,0)' \
    -fill white -opaque 'rgb(0,255,0)' -format '%[fx:int(mean*w*h)]' info:
}

# The six value labels hold numbers, not only their "-.-" start captions: each shows more
# lit pixels than such a caption (about 45).
VALUE_LABELS="105x25+25+312 105x25+145+312 105x25+265+312 105x25+25+368 105x25+145+368 105x25+265+368"
values_shown() {
  local rect lit
  for rect in $VALUE_LABELS; do
    lit=$(/usr/bin/convert "$1" -crop "$rect" +repage -threshold 30% -format '%[fx:int(mean*w*h)]' info:)
    [ "$lit" -gt 70 ] || { echo "the value label at $rect shows no value ($lit lit pixels)"; return 1; }
  done
}

# The text in a region (WxH+X+Y) of a screenshot as tesseract reads it, for light text on
# black: the brightest of the three channels (text of any colour reads alike), turned dark on
# light, enlarged four times and cut at 65 % (the labels read right from 55 % to 75 %), read
# as one line made only of digits, minus, point, space and the given unit letters. The
# prepared picture is written to crop.
read_value_text() {
  local shot=$1 region=$2 crop=$3 letters=$4
  /usr/bin/convert "$shot" -crop "$region" +repage -channel RGB -separate \
    -evaluate-sequence max -negate -resize 400% -threshold 65% -bordercolor white -border 16 \
    "$crop"
  tesseract "$crop" - --psm 7 -c tessedit_char_whitelist="0123456789.- $letters" 2>/dev/null
}

# Compares texts read off a screenshot with the expected ones, pair by pair: each argument
# is "name|read|expected". Prints every pair; on a mismatch keeps the prepared crops (the
# files starting with crops, which are otherwise removed) and fails the test.
compare_read_texts() {
  local crops=$1 pair name seen expected wrong=0
  shift
  for pair in "$@"; do
    IFS='|' read -r name seen expected <<<"$pair"
    if [ "$seen" = "$expected" ]; then
      echo "  $name: \"$seen\""
    else
      echo "  $name: read \"$seen\", the analyser gives \"$expected\""
      wrong=1
    fi
  done
  if [ "$wrong" = 1 ]; then
    fail "the window shows other values than the analyser (crops: $crops*.png)"
  fi
  rm -f "$crops"*.png
}

# The six values that analyser gives for file, one a line, as the window's labels show them
# ("-23.0 LU"): the number and unit ending each of the first six lines of its text block.
# Run in the same locale as the window, so both write the same decimal separator.
analyser_values() {
  "$1" "$2" | sed -n '2,7p' | awk '{ print $(NF - 1), $NF }'
}

# Reads the six value labels of shot with OCR and compares each, as text, with the value
# analyser gives for file. The crops go to artifacts/<prefix>-<label>.png and stay there
# only when a value differs.
VALUE_NAMES="integrated short-term momentary range peak true-peak"
check_values_read() {
  local shot=$1 analyser=$2 file=$3 crops="$4/$5-" expected rects names pairs=() i
  mapfile -t expected < <(analyser_values "$analyser" "$file")
  [ "${#expected[@]}" = 6 ] || fail "the analyser gave no six values for $file"
  read -r -a rects <<<"$VALUE_LABELS"
  read -r -a names <<<"$VALUE_NAMES"
  for i in 0 1 2 3 4 5; do
    pairs+=("${names[i]}|$(read_value_text "$shot" "${rects[i]}" "$crops${names[i]}.png" LUdB)|${expected[i]}")
  done
  echo "the six values read off $shot:"
  compare_read_texts "$crops" "${pairs[@]}"
}

# Takes screenshots of window into shot until the envelope and the six values show.
wait_for_results() {
  local window=$1 shot=$2 lime=0
  for _ in $(seq 1 "$(tries_for 10)"); do
    sleep 0.1
    import -window "$window" "$shot"
    lime=$(lime_pixels "$shot")
    [ "$lime" -gt 500 ] && values_shown "$shot" >/dev/null && break
  done
  echo "lime pixels in the display: $lime (screenshot: $shot)"
  [ "$lime" -gt 500 ] || fail "no envelope drawn"
  values_shown "$shot" || fail "no values shown"
}

# The sound server of one test: PulseAudio in the foreground with its state in folder (the
# test's own temporary folder, not the user's), its socket at folder/native, and a float32
# 48 kHz stereo null sink named "vellacor". parec records the sink's monitor as raw float32
# into recording, started before anything plays, and the call returns once the sink's
# latency is under 50 ms. The server's log is appended to log. Sets pulse_server to the
# address a client needs (PULSE_SERVER) and appends the server's and the recorder's PIDs, in
# that order, to the array named by the fourth argument, for a caller that stops them early
# (newest first); both are stopped at exit in any case. Fails the test when the server does
# not start.
start_pulse_recording() {
  local folder=$1 log=$2 recording=$3
  local -n started_pids=$4
  local socket="$folder/native" l
  pulse_server="unix:$socket"
  start_process "$log" env HOME="$folder" XDG_RUNTIME_DIR="$folder" XDG_CONFIG_HOME="$folder" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    -L "module-native-protocol-unix socket=$socket auth-anonymous=1" \
    -L "module-null-sink sink_name=vellacor format=float32le rate=48000 channels=2"
  started_pids+=("$started_pid")
  for _ in $(seq 1 "$(tries_for 10)"); do [ -n "$(pulse_sink_latency)" ] && break; sleep 0.1; done
  [ -n "$(pulse_sink_latency)" ] || fail "the sound server did not start"
  parec -s "$pulse_server" -d vellacor.monitor --format=float32le --rate=48000 --channels=2 \
    --raw --latency-msec=20 >"$recording" 2>/dev/null &
  started_pids+=($!)
  at_exit "stop_pid $!"
  for _ in $(seq 1 "$(tries_for 10)"); do
    l=$(pulse_sink_latency)
    [ -n "$l" ] && [ "$l" -lt 50000 ] && break
    sleep 0.1
  done
}

# The latency of the server's first sink in microseconds; empty while the server does not
# answer.
pulse_sink_latency() {
  pactl -s "$pulse_server" list sinks 2>/dev/null | sed -n 's/.*Latency: \([0-9]*\) usec.*/\1/p' |
    head -n 1
}

# Pitch (Hz) and level (dBFS, or -inf) of each piece of samples frames of a raw float32
# 48 kHz stereo recording, one line each; the filter's statistics are kept in stats. Zero
# crossings per sample times 24000 is the frequency.
pitches() {
  local recording=$1 stats=$2 samples=$3
  ffmpeg -nostdin -hide_banner -loglevel error -f f32le -ar 48000 -ac 2 -i "$recording" \
    -af "asetnsamples=n=$samples:p=0,astats=metadata=1:reset=1,ametadata=mode=print:file=$stats" \
    -f null -
  awk -F= '
    /lavfi.astats.1.Zero_crossings_rate/ { hz = $2 * 24000 }
    /lavfi.astats.1.RMS_level/ { print hz, $2 }' "$stats"
}
