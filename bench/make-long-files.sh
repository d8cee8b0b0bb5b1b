#!/usr/bin/env bash
# Generates the long benchmark files (never committed): 10 minutes of stereo 44.1 kHz
# programme-like material (pink noise under a moving tone) as FLAC and 16-bit WAV.
# Usage: bench/make-long-files.sh DIR   (skips files that already exist)
set -euo pipefail
DIR=${1:-build/bench-files}
mkdir -p "$DIR"
make_file() {
  local out=$1; shift
  [ -s "$out" ] && return 0
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.25:duration=600:sample_rate=44100:seed=7" \
    -f lavfi -i "sine=frequency=220:beep_factor=3:duration=600:sample_rate=44100" \
    -filter_complex "[0][1]amix=inputs=2:weights=1 0.5,aformat=channel_layouts=stereo,volume=volume='0.6+0.4*sin(t/7)':eval=frame" \
    "$@" "$out"
}
make_file "$DIR/long.flac" -c:a flac
make_file "$DIR/long.wav" -c:a pcm_s16le
echo "$DIR"
