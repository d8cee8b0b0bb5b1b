#!/usr/bin/env bash
# Writes the benchmark's input: 10 minutes of 44.1 kHz stereo with a moving level (pink
# noise, a tone and a slow swell, so loudness range and true peak have work to do), as
# 16-bit FLAC and 16-bit WAV. Usage: make-long-files.sh OUTPUT_DIR [SECONDS]
set -euo pipefail
out=$1
seconds=${2:-600}
mkdir -p "$out"
flac=$out/long-44k1-stereo.flac
wav=$out/long-44k1-stereo.wav
if [ -s "$flac" ] && [ -s "$wav" ]; then exit 0; fi
ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "anoisesrc=colour=pink:sample_rate=44100:amplitude=0.25:duration=$seconds:seed=7" \
  -f lavfi -i "sine=frequency=220:sample_rate=44100:duration=$seconds" \
  -filter_complex "[0][1]amix=inputs=2:normalize=0,volume='0.35+0.3*sin(2*PI*t/23)':eval=frame,pan=stereo|c0=c0|c1=0.8*c0" \
  -ar 44100 -sample_fmt s16 -c:a flac "$flac"
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$flac" -c:a pcm_s16le "$wav"
