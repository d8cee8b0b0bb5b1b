#!/usr/bin/env bash
# The live meter against a real sound server: a PulseAudio of the test's own with a null sink,
# a generated file of known loudness played into the sink (paplay), and the sink's monitor
# measured live. From the command line: the device list, a named device that does not exist
# (a message, exit 1), the file's integrated loudness within 0.3 LU and its true peak within
# 0.2 dB of what the analyser gives for the file (--json), a line a second (--jsonl), Ctrl-C
# (exit 130, the result written), and the sink's module unloaded and loaded again (the device
# reported lost, then measured again). In the window, under a virtual X server: L opens the
# live meter, and its integrated and maximum true peak, read off the screen by OCR, agree
# with the file's to the same limits; after Reset and with Pause on, the file played again
# leaves both at -inf. Every process is started and stopped here by its PID.
# Usage: LiveUnderXvfbAndPulse.sh <vellacor> <vellacor-analyse> <artifact folder>
set -euo pipefail
source "$(dirname "$0")/common.sh"
run_in_xvfb "$0" "$@"
exe=$1
analyser=$2
artifacts=$3

mkdir -p "$artifacts"
make_temp_dir work
export LC_ALL=C.UTF-8
export XDG_CONFIG_HOME=$work/config
server_pids=()
start_pulse_recording "$work" "$artifacts/live-pulseaudio.log" "$work/monitor.raw" server_pids
export PULSE_SERVER=$pulse_server
null_sink_module="module-null-sink"
null_sink_args="sink_name=vellacor format=float32le rate=48000 channels=2"

# 12 s of two tones whose level steps up after 6 s, with inter-sample peaks (3 kHz at a
# phase that falls between samples), so the true peak lies above the sample peak.
file="$work/known.wav"
tone='(0.12+0.2*gte(t,6))*sin(2*PI*440*t)+0.25*sin(2*PI*3000*t+0.7)'
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
  -i "aevalsrc='$tone|$tone':s=48000:d=12" -c:a pcm_f32le "$file"
json_field() { sed -n "s/.*\"$1\": \(-\{0,1\}[0-9.]*\).*/\1/p" | head -n 1; }
expected_integrated=$("$analyser" --json "$file" | json_field integrated_lufs)
expected_peak=$("$analyser" --json "$file" | json_field true_peak_dbtp)
echo "the file: integrated $expected_integrated LUFS, true peak $expected_peak dBTP"
# Whether |a - b| <= limit.
within() { awk -v a="$1" -v b="$2" -v l="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= l) }'; }

echo "== the device list"
"$analyser" --list-devices >"$work/devices.txt" || fail "--list-devices failed"
cat "$work/devices.txt"
grep -q "^vellacor.monitor	48000 Hz, 2 ch, monitor" "$work/devices.txt" ||
  fail "the null sink's monitor is not listed as a monitor"

echo "== a device that does not exist"
status=0
"$analyser" --live --device no-such-device --duration 1 >"$work/none.out" 2>"$work/none.err" ||
  status=$?
cat "$work/none.err"
[ "$status" = 1 ] || fail "a missing device gave exit status $status, not 1"
grep -q "no capture device named 'no-such-device'" "$work/none.err" || fail "no clear message"
[ ! -s "$work/none.out" ] || fail "a missing device still wrote a result"

# Plays the file into the sink once the measurement has had time to start.
play_file() { sleep "$1"; paplay -d vellacor "$file"; }

echo "== the monitor measured from the command line"
play_file 1 &
player=$!
at_exit "stop_pid $player"
"$analyser" --live --device vellacor.monitor --duration 15 --json >"$work/live.json"
wait "$player" || fail "paplay failed"
cat "$work/live.json"
integrated=$(json_field integrated_lufs <"$work/live.json")
peak=$(json_field true_peak_dbtp <"$work/live.json")
echo "live: integrated $integrated LUFS, true peak $peak dBTP"
within "$integrated" "$expected_integrated" 0.3 || fail "live integrated $integrated, file $expected_integrated"
within "$peak" "$expected_peak" 0.2 || fail "live true peak $peak, file $expected_peak"
[ "$(head -c 1 "$work/live.json")" = "[" ] || fail "--json wrote no array"

echo "== Ctrl-C ends it with the result written, and --jsonl writes a line a second"
"$analyser" --live --device vellacor.monitor --jsonl >"$work/stopped.jsonl" &
live=$!
at_exit "stop_pid $live"
sleep 3.5
kill -INT "$live"
status=0
wait "$live" || status=$?
[ "$status" = 130 ] || fail "Ctrl-C gave exit status $status, not 130"
lines=$(grep -c '"time_s"' "$work/stopped.jsonl" || true)
echo "running lines: $lines"
[ "$lines" -ge 2 ] && [ "$lines" -le 4 ] || fail "$lines running lines in 3.5 s"
tail -n 1 "$work/stopped.jsonl" | grep -q '^{"file": "vellacor.monitor", "integrated_lufs"' ||
  fail "no result after Ctrl-C"

echo "== the device lost and back"
"$analyser" --live --device vellacor.monitor --jsonl --duration 12 >"$work/lost.jsonl" \
  2>"$work/lost.err" &
live=$!
at_exit "stop_pid $live"
sleep 2
pactl unload-module "$null_sink_module"
sleep 2
pactl load-module "$null_sink_module" $null_sink_args >/dev/null
wait "$live" || fail "the run with a lost device failed"
cat "$work/lost.err"
grep -q '"connected": false' "$work/lost.jsonl" || fail "the device's loss was not reported"
last_measured=$(grep '"time_s"' "$work/lost.jsonl" | tail -n 1 | json_field measured_s)
first_lost=$(grep -m 1 '"connected": false' "$work/lost.jsonl" | json_field measured_s)
echo "measured when lost: $first_lost s; at the end: $last_measured s"
grep '"time_s"' "$work/lost.jsonl" | tail -n 1 | grep -q '"connected": true' ||
  fail "the device was not measured again after it came back"
awk -v a="$last_measured" -v b="$first_lost" 'BEGIN { exit !(a >= b + 3) }' ||
  fail "little was measured after the device came back"
grep -q "the device was lost 1 time" "$work/lost.err" || fail "no warning of the loss"

echo "== the window"
shot="$artifacts/live.png"
unset QT_QPA_PLATFORM
SDL_AUDIODRIVER=dummy start_window "$artifacts/live.log" "$exe"
window=$(wait_for_window "$window_pid" "$artifacts/live.log")
xdotool windowfocus --sync "$window"
xdotool key l
meter=""
for _ in $(seq 1 "$(tries_for 10)"); do
  meter=$(xdotool search --onlyvisible --name '^Live meter' 2>/dev/null | head -n 1 || true)
  [ -n "$meter" ] && break
  sleep 0.1
done
[ -n "$meter" ] || fail "L opened no live meter"
# The only source is the monitor, the default input.
play_file 1
sleep 1.5
import -window "$meter" "$shot"
# The value cells: 128 x 30 at x = 8 + 128 i, y = 26 (LiveWindow's fixed panel).
read_number() {
  read_value_text "$shot" "$1" "$artifacts/live-$2.png" "LUFSdBT" | awk '{ print $1 }'
}
shown_integrated=$(read_number 128x30+264+26 integrated)
shown_peak=$(read_number 128x30+776+26 true-peak)
echo "the window shows: integrated \"$shown_integrated\", max true peak \"$shown_peak\" (screenshot: $shot)"
within "$shown_integrated" "$expected_integrated" 0.3 ||
  fail "the window's integrated $shown_integrated, the file's $expected_integrated"
within "$shown_peak" "$expected_peak" 0.2 ||
  fail "the window's true peak $shown_peak, the file's $expected_peak"

# Reset (Alt+R) starts a new integration: over the silence since, nothing is integrated. Paused
# (Alt+P), the file played again reaches no value.
read_silence() {
  read_value_text "$shot" "$1" "$artifacts/live-$2.png" "infLUFSdBT" | awk '{ print $1 }'
}
xdotool windowfocus --sync "$meter"
xdotool key alt+r
sleep 0.5
xdotool key alt+p
sleep 0.3
play_file 0
sleep 0.5
import -window "$meter" "$shot"
after_integrated=$(read_silence 128x30+264+26 integrated-reset)
after_peak=$(read_silence 128x30+776+26 true-peak-reset)
echo "after Reset and Pause, with the file played again: integrated \"$after_integrated\"," \
  "max true peak \"$after_peak\""
[ "$after_integrated" = "-inf" ] && [ "$after_peak" = "-inf" ] ||
  fail "Reset and Pause left values measured"
rm -f "$artifacts"/live-*.png
kill -0 "$window_pid" 2>/dev/null || fail "the window ended"
echo "PASS"
