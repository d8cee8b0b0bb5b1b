#!/usr/bin/env bash
# The sound server restarts while a file plays: the real executable under a virtual X
# server plays through its own PulseAudio server; the server is stopped for a few
# seconds and started again. The sound must come back by itself, at the place playback
# has reached meanwhile (the file's pitch rises with time, so the pitch heard tells
# the place), not where it was when the server went, and the window must still run.
# Every process is started and stopped here by its PID.
# Usage: DeviceLossUnderPulse.sh <vellacor executable> <artifact folder>
set -euo pipefail
source "$(dirname "$0")/common.sh"
run_in_xvfb "$0" "$@"
exe=$1
artifacts=$2

mkdir -p "$artifacts"
make_temp_dir work
shot="$artifacts/device-loss.png"
server_pids=()
# The recorder and the server, newest first (anything left is stopped at exit).
stop_server() {
  for ((i = ${#server_pids[@]} - 1; i >= 0; i--)); do stop_pid "${server_pids[i]}"; done
  server_pids=()
}

# 40 s whose pitch rises by 50 Hz each second, from 200 Hz, at half scale.
file="$work/rising.wav"
tone='0.5*sin(2*PI*(200+50*floor(t))*t)'
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
  -i "aevalsrc='$tone|$tone':s=48000:d=40" -c:a pcm_s16le "$file"

# The sound server keeps its state in the work folder, not the user's; each start records
# the sink's monitor into the file named.
rm -f "$artifacts/pulseaudio-restart.log"
start_server() { start_pulse_recording "$work" "$artifacts/pulseaudio-restart.log" "$1" server_pids; }

# The pitches of the 100 ms pieces at the tone's level (half scale: about -9 dBFS).
heard() { pitches "$1" "$2" 4800 | awk '$2 != "-inf" && $2 > -12 && $2 < -6 { print int($1) }'; }

start_server "$work/before.raw"
unset QT_QPA_PLATFORM
SDL_AUDIODRIVER=pulseaudio PULSE_SERVER="$pulse_server" PULSE_LATENCY_MSEC=100 \
  start_window "$artifacts/device-loss.log" "$exe"
vellacor=$window_pid

window=$(wait_for_window "$vellacor" "$artifacts/device-loss.log")
sleep 0.5
# "Play file after opening" at (224, 28), 145 x 17.
xdotool mousemove --window "$window" 235 36 click 1
sleep 0.2
load_through_dialog "$window" "$file"
wait_for_results "$window" "$shot"
sleep 3

# The server goes away for 4 s, then comes back.
stop_server
sleep 4
start_server "$work/after.raw"
# The output tries again with growing waits (at most 2 s apart); give it time.
sleep 8
kill -0 "$vellacor" 2>/dev/null || fail "vellacor ended after the server went"
stop_pid "$vellacor"
stop_server

before=$(heard "$work/before.raw" "$work/before.txt" | tail -n 3 | head -n 1)
after=$(heard "$work/after.raw" "$work/after.txt" | head -n 3 | tail -n 1)
pieces=$(heard "$work/after.raw" "$work/after.txt" | wc -l)
echo "last pitch before the server went: ${before:-none} Hz; first after it came back: ${after:-none} Hz"
echo "100 ms pieces of the tone heard after the restart: $pieces"
[ -n "$before" ] || fail "nothing heard before the server went"
[ -n "$after" ] && [ "$pieces" -ge 10 ] || fail "the sound did not come back after the server restarted"
# Playback went on while the server was away (4 s and more): 200 Hz more, at least, at
# 50 Hz a second. A pause during the outage would resume about where it stopped.
[ "$after" -ge $((before + 200)) ] || fail "the sound came back at ${after} Hz, not ahead of ${before} Hz"
echo "PASS"
