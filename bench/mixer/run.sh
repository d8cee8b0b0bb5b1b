#!/usr/bin/env bash
# CPU of the mixing thread while a 44.1 kHz stereo file plays for SECONDS (default 10)
# on SDL's disk driver at real-time pace, as a fraction of one core (goal <= 1 %), next to
# the same thread idling in the same run.
set -euo pipefail
cd "$(dirname "$0")/../.."
SECONDS_TO_PLAY=${SECONDS_TO_PLAY:-10}
BUILD=${BUILD:-build}
BIN=$BUILD/bin/bench_mixer
[ -x "$BIN" ] || cmake --build "$BUILD" --target bench_mixer >/dev/null
DIR=$BUILD/bench-files
mkdir -p "$DIR"
FILE=$DIR/mixer-44100-stereo.flac
[ -s "$FILE" ] || ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f lavfi -i "sine=frequency=997:sample_rate=44100:duration=30" -ac 2 "$FILE"
"$BIN" "$FILE" "$SECONDS_TO_PLAY" 2>/dev/null
