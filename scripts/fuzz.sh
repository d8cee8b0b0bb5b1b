#!/usr/bin/env bash
# Runs the open-and-decode fuzzer for the given number of seconds (default 300),
# starting from a small corpus of valid files in several formats.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-300}

cmake --preset fuzz >/dev/null
cmake --build build-fuzz --target fuzz_open_decode -j "$(nproc)"

corpus=build-fuzz/corpus
if [ ! -d "$corpus" ]; then
  mkdir -p "$corpus"
  seed() { ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=440:duration=0.2" "$@"; }
  seed -ac 2 "$corpus/seed.wav"
  seed -c:a flac "$corpus/seed.flac"
  seed -c:a libmp3lame -b:a 32k "$corpus/seed.mp3"
  seed -c:a libvorbis "$corpus/seed.ogg"
  seed -c:a libopus -b:a 16k "$corpus/seed.opus"
  seed -c:a aac -b:a 32k "$corpus/seed.m4a"
  seed -c:a pcm_s16be "$corpus/seed.aiff"
  head -c 4096 /usr/share/games/tecnoballz/musics/area1-game.mod > "$corpus/seed.mod" || true
fi
mkdir -p build-fuzz/findings
echo "Fuzzing open-and-decode for ${SECONDS_TO_RUN}s"
ASAN_OPTIONS=detect_leaks=1 build-fuzz/bin/fuzz_open_decode "$corpus" \
  -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -rss_limit_mb=2048 -timeout=20 \
  -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 2>&1 | tail -n 15
