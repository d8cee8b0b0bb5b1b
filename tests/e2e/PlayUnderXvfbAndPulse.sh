#!/usr/bin/env bash
# Playback as a person hears it: the real executable under a virtual X server, playing
# through its own PulseAudio server (a null sink whose monitor parec records). Tick "Play
# file after opening", load a file through the dialog, check the screenshot (envelope and
# six values), then click on the display and check in the recording that the file's sound
# was heard, that the click jumped there, and that the end looped back to the click.
# Every process is started and stopped here by its PID.
# Usage: PlayUnderXvfbAndPulse.sh <vellacor executable> <artifact folder>
set -euo pipefail
source "$(dirname "$0")/common.sh"
run_in_xvfb "$0" "$@"
exe=$1
artifacts=$2

mkdir -p "$artifacts"
make_temp_dir work
shot="$artifacts/play-after-load.png"
pids=()
# Newest first: vellacor, then parec, then the server (anything left is stopped at exit).
stop_all() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    stop_pid "${pids[i]}"
  done
  pids=()
}

# The file: 20 s of a 300 Hz tone, then 4 s of 1200 Hz, both at half scale, so the pitch of
# the recording tells which part is playing. The low tone lasts long enough for the load to
# finish and the click to land in it on a busy machine (7.5 s from play to click once, with
# other builds running).
file="$work/two-tones.wav"
tone='0.5*sin(2*PI*if(lt(t,20),300,1200)*t)'
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
  -i "aevalsrc='$tone|$tone':s=48000:d=24" -c:a pcm_s16le "$file"

# The sound server keeps its state in the work folder, not the user's.
rm -f "$artifacts/pulseaudio.log"
recording="$work/monitor.raw"
start_pulse_recording "$work" "$artifacts/pulseaudio.log" "$recording" pids

unset QT_QPA_PLATFORM
SDL_AUDIODRIVER=pulseaudio PULSE_SERVER="$pulse_server" PULSE_LATENCY_MSEC=100 \
  start_window "$artifacts/play.log" "$exe"
vellacor=$window_pid
pids+=("$vellacor")

window=$(wait_for_window "$vellacor" "$artifacts/play.log")
sleep 0.5

# "Play file after opening" at (224, 28), 145 x 17; the load button at (24, 24), 177 x 25.
xdotool mousemove --window "$window" 235 36 click 1
sleep 0.2
load_through_dialog "$window" "$file"
# The envelope may show while the measurement still runs; wait for both.
wait_for_results "$window" "$shot"

# Still in the low tone, click on column 330 of the display (24, 176): 330/345 of 24 s is
# 22.96 s, inside the high tone, 1.04 s before the end.
sleep 0.5
xdotool mousemove --window "$window" $((24 + 330)) $((176 + 50)) click 1
sleep 3.5
kill -0 "$vellacor" 2>/dev/null || fail "vellacor ended early"
stop_all

# One letter per 50 ms of the recording: s silence, l the low tone, h the high tone, x
# anything else.
letters=$(pitches "$recording" "$work/stats.txt" 2400 | awk '{
    hz = $1; rms = $2
    if (rms == "-inf" || rms < -40) c = "s"
    else if (rms < -10 || rms > -8) c = "x"
    else if (hz > 270 && hz < 330) c = "l"
    else if (hz > 1140 && hz < 1260) c = "h"
    else c = "x"
    printf "%s", c
  }')
echo "recording, 50 ms each: $letters" | fold -w 120
# Edges of the sound (its start, the jump, the stop) fall across 50 ms pieces: allow a
# few x there. So do the returns from the end to the click: each joins the high tone at
# another phase, and a piece across the join reads as neither tone.
sound=$(echo "$letters" | sed -E 's/x{0,2}s*$//; s/^s*x{0,2}//')
shape=$(echo "$sound" | sed -E 's/l+x{0,2}(h+x{0,2})*h+/L H/')
lows=$(echo "$sound" | tr -cd l | wc -c)
highs=$(echo "$sound" | tr -cd h | wc -c)
echo "low tone $((lows * 50)) ms, then high tone $((highs * 50)) ms"
[ "$shape" = "L H" ] || fail "expected the low tone, one jump, then the high tone only"
# The file's start was heard, and the jump came long before the file itself changes tone.
[ "$lows" -ge 10 ] && [ "$lows" -le 380 ] || fail "low tone for $((lows * 50)) ms"
# From the click point only 1.04 s remain: 3 s of the high tone means the end went back
# to the click, not to the start (which would bring the low tone back).
[ "$highs" -ge 60 ] || fail "high tone for only $((highs * 50)) ms"
echo "PASS"
