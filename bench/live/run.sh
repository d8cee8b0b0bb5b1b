#!/usr/bin/env bash
# The live meter's processor share and delay. First at the engine (bench_live: a stand-in
# device at real time into the capture's queue, 48 kHz stereo and 7.1; goal: at most 2 % of
# one core). Then through a real sound server, a PulseAudio of this run's own with a null sink
# of each layout and noise played into it: vellacor-analyse --live on the sink's monitor (the
# whole process, libpulse's thread included), and the window drawing it under a virtual X
# server: the window process's processor time with the live meter open less the same with it
# closed, measured in the same run (goal: at most 5 %); the delay from a step in the sound to
# its value at the query and on screen, against parec on the same monitor. Every figure is
# printed, met or not.
# The window's share is measured from WARMUP seconds after the meter opens (1 by default;
# 62 measures its graph scrolling the latest minute on, the overview under it).
# Usage: bench/live/run.sh [BUILD_DIR] [SECONDS] [WARMUP]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD:-$here/../../build}}
seconds=${2:-10}
warmup=${3:-1}
for target in bench_live bench_live_step bench_live_screen vellacor-analyse vellacor; do
  [ -x "$build/bin/$target" ] || cmake --build "$build" --target "$target" >/dev/null
done
"$build/bin/bench_live" 5 3 || true

if ! command -v pulseaudio >/dev/null || ! command -v xvfb-run >/dev/null; then
  echo "no pulseaudio or xvfb-run: the sound server's part is left out"
  exit 0
fi
source "$here/../../tests/support/processes.sh"
make_temp_dir work
ticks=$(getconf CLK_TCK)
# Processor seconds (user and system) a process has used so far.
cpu_seconds() { awk -v t="$ticks" '{ printf "%.3f\n", ($14 + $15) / t }' "/proc/$1/stat"; }

# A private server with one null sink of the given channels, and a recorder on its monitor
# asking for 5 ms fragments for as long as it runs: an idle null sink renders in blocks of up
# to 2 s, and a new client that asks for less waits out the block already begun, so the sink
# is brought down to the recorder's pace before anything is measured.
start_server() {
  local channels=$1
  local socket="$work/native-$channels"
  start_process "$work/pulse.log" env HOME="$work" XDG_RUNTIME_DIR="$work" \
    XDG_CONFIG_HOME="$work" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --use-pid-file=no --disable-shm=yes \
    -L "module-native-protocol-unix socket=$socket auth-anonymous=1" \
    -L "module-null-sink sink_name=bench format=float32le rate=48000 channels=$channels"
  export PULSE_SERVER="unix:$socket"
  for _ in $(seq 1 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  start_process /dev/null parec -d bench.monitor --raw --latency-msec=5 --channels="$channels" \
    --format=float32le --rate=48000
  for _ in $(seq 1 50); do
    latency=$(pactl list sinks | sed -n 's/.*Latency: \([0-9]*\) usec.*/\1/p' | head -n 1)
    [ -n "$latency" ] && [ "$latency" -lt 50000 ] && break
    sleep 0.1
  done
}

# Noise looped into the sink, for the processor shares.
start_noise() {
  local channels=$1
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
    -i "anoisesrc=a=0.1:c=pink:r=48000:d=$((seconds * 3 + warmup + 20))" \
    -af "aformat=sample_fmts=flt,pan=${channels}c|$(seq -s'|' 0 $((channels - 1)) | sed 's/\([0-9]\+\)/c\1=c0/g')" \
    -c:a pcm_f32le "$work/noise-$channels.wav"
  start_process "$work/paplay.log" paplay -d bench "$work/noise-$channels.wav"
}

echo
echo "through PulseAudio, $seconds s each"
printf "%-8s %22s %22s %8s\n" layout "vellacor-analyse --live" "window, live meter" goal
for layout in stereo:2 7.1:8; do
  name=${layout%%:*}
  channels=${layout##*:}
  start_server "$channels"
  server_pid=$started_pid
  if [ "$channels" = 2 ]; then
    # A second of silence, then a tone, played by the audio library into the sink.
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi \
      -i "aevalsrc='0.3*gte(t,1)*sin(2*PI*1000*t)|0.3*gte(t,1)*sin(2*PI*1000*t)':s=48000:d=2" \
      -c:a pcm_f32le "$work/step.wav"
    step=$(SDL_AUDIODRIVER=pulseaudio PULSE_LATENCY_MSEC=30 \
      "$build/bin/bench_live_step" "$work/step.wav" bench.monitor 7 || true)
    screen=$(QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=pulseaudio PULSE_LATENCY_MSEC=30 \
      XDG_CONFIG_HOME="$work/config" "$build/bin/bench_live_screen" "$work/step.wav" \
      bench.monitor 7 2>/dev/null || true)
  fi
  start_noise "$channels"
  read -r wall user system < <(/usr/bin/time -f "%e %U %S" "$build/bin/vellacor-analyse" --live \
    --device bench.monitor --duration "$seconds" --json 2>&1 >/dev/null | tail -n 1)
  cli=$(awk -v w="$wall" -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", (u + s) / w * 100 }')
  window=$(VELLACOR_BENCH_SECONDS=$seconds VELLACOR_BENCH_WARMUP=$warmup \
    SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$work/config" \
    xvfb-run -a -s "-screen 0 1280x800x24" bash "$here/window-share.sh" "$build/bin/vellacor")
  verdict=$(awk -v w="$window" 'BEGIN { print (w <= 5 ? "met" : "MISSED") }')
  printf "%-8s %21s%% %21s%% %8s\n" "$name" "$cli" "$window" "$verdict"
  stop_pid "$server_pid"
done
[ -n "${step:-}" ] || step="the step's delay at the query could not be measured"
[ -n "${screen:-}" ] || screen="the step's delay on screen could not be measured"
echo "$step"
echo "$screen"
echo "goal: the window drawing the live meter at most 5 % of one core (its share with the"
echo "meter open less its share with it closed, measured in the same run)."
