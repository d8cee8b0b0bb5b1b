#!/usr/bin/env bash
# Writes the benchmarks' input: a programme-like signal with a moving level (pink noise, a
# tone and a slow swell, so loudness range and true peak have work to do), in the formats
# asked for, each file only when it is not there yet. Prints the path of each asked-for
# file, one a line, in the order asked.
# Usage: make-long-files.sh OUTPUT_DIR [SECONDS] [KIND...]
#   SECONDS: length of each file (default 600); files of 600 s are named long-*, others
#            by their length (e.g. 10800s-*).
#   KIND:    flac     44.1 kHz stereo 16-bit FLAC (the default, with wav)
#            wav      44.1 kHz stereo 16-bit WAV
#            mp3      44.1 kHz stereo MP3, 192 kbit/s
#            ogg      44.1 kHz stereo Ogg Vorbis, quality 5
#            opus     48 kHz stereo Opus, 128 kbit/s
#            wav24    96 kHz stereo 24-bit WAV
#            flac51   48 kHz 5.1 16-bit FLAC
set -euo pipefail
out=$1
seconds=${2:-600}
shift $(($# >= 2 ? 2 : $#))
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(flac wav)
mkdir -p "$out"
if [ "$seconds" = 600 ]; then prefix=long; else prefix=${seconds}s; fi

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# Sets `programme` to ffmpeg's input options for the signal at RATE, panned by PAN.
programme=()
set_programme() {  # rate pan-expression
  local rate=$1 pan=$2
  programme=(-f lavfi -i "anoisesrc=colour=pink:sample_rate=$rate:amplitude=0.25:duration=$seconds:seed=7" \
    -f lavfi -i "sine=frequency=220:sample_rate=$rate:duration=$seconds" \
    -filter_complex "[0][1]amix=inputs=2:normalize=0,volume='0.35+0.3*sin(2*PI*t/23)':eval=frame,$pan")
}
stereo='pan=stereo|c0=c0|c1=0.8*c0'
surround='pan=5.1|FL=c0|FR=0.8*c0|FC=0.6*c0|LFE=0.3*c0|BL=0.5*c0|BR=0.4*c0'

path_of() {
  case $1 in
    flac) echo "$out/$prefix-44k1-stereo.flac" ;;
    wav) echo "$out/$prefix-44k1-stereo.wav" ;;
    mp3) echo "$out/$prefix-44k1-stereo.mp3" ;;
    ogg) echo "$out/$prefix-44k1-stereo.ogg" ;;
    opus) echo "$out/$prefix-48k-stereo.opus" ;;
    wav24) echo "$out/$prefix-96k-stereo-s24.wav" ;;
    flac51) echo "$out/$prefix-48k-5.1.flac" ;;
    *) echo "make-long-files.sh: unknown kind '$1'" >&2; return 2 ;;
  esac
}

# Writes KIND's file through a temporary name, so an interrupted run leaves no short file
# that a later run would take as done.
make_one() {  # kind
  local kind=$1 target partial master
  target=$(path_of "$kind")
  [ -s "$target" ] && return 0
  partial=$target.partial.${target##*.}
  master=$(path_of flac)
  case $kind in
    flac)
      set_programme 44100 "$stereo"
      ff "${programme[@]}" -ar 44100 -sample_fmt s16 -c:a flac "$partial" ;;
    wav) make_one flac && ff -i "$master" -c:a pcm_s16le "$partial" ;;
    mp3) make_one flac && ff -i "$master" -c:a libmp3lame -b:a 192k "$partial" ;;
    ogg) make_one flac && ff -i "$master" -c:a libvorbis -q:a 5 "$partial" ;;
    opus) make_one flac && ff -i "$master" -c:a libopus -b:a 128k "$partial" ;;
    wav24)
      set_programme 96000 "$stereo"
      ff "${programme[@]}" -ar 96000 -c:a pcm_s24le "$partial" ;;
    flac51)
      set_programme 48000 "$surround"
      ff "${programme[@]}" -ar 48000 -sample_fmt s16 -c:a flac "$partial" ;;
  esac
  mv "$partial" "$target"
}

for kind in "${kinds[@]}"; do
  path_of "$kind" > /dev/null
done
for kind in "${kinds[@]}"; do
  make_one "$kind"
  path_of "$kind"
done
