#!/usr/bin/env bash
# The one list of Debian packages needed to build, test and run Vellacor.
# Idempotent: installs only what is missing.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config
  # audio engine
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libopenmpt-dev libsdl2-dev
  # the live meter's capture devices, monitors of outputs included (PulseAudio or PipeWire)
  libpulse-dev
  # the analyser's JSON, and its reading of file types (is a damaged file audio?)
  nlohmann-json3-dev libmagic-dev
  # file names between UTF-16 and UTF-8 (header-only)
  libutfcpp-dev
  # WAV files written by the tests and by the bundled file's generator; normalised copies
  libsndfile1-dev
  # the analyser's albums by tag (album artist and album)
  libtag1-dev
  # window
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-liberation2 fonts-dejavu-core
  # the PDF report's curves, compressed at the fastest level
  libdeflate-dev
  # tests and benchmarks (libebur128: the loudness meter's oracle and baseline)
  libebur128-dev libgtest-dev libgmock-dev ffmpeg clang libclang-rt-14-dev
  pulseaudio pulseaudio-utils xvfb xauth xdotool imagemagick tecnoballz-data
  # the end-to-end tests read the window's value labels off its screenshot
  tesseract-ocr tesseract-ocr-eng
  # benchmarks: peak memory of a whole process (/usr/bin/time -f %M)
  time
  # desktop files, icon, man pages and the Debian package: rendering, checking, packing
  librsvg2-bin desktop-file-utils appstream dpkg-dev file lintian
  # the tests read a rewritten Opus header back with libogg (the tags themselves: TagLib,
  # libtag1-dev above; 1.13 carries 1.12's mending of the Ogg pages it writes)
  libogg-dev
  # the analyser's many-machines recipe and its format checks
  parallel python3
  # the PDF reports read back by the tests: text, page count, pages rendered
  poppler-utils
  # ... and their structure checked, page order and labels read, by a second PDF reader
  qpdf
  # the tag tests set and read back a tagged file's POSIX ACL (setfacl, getfacl)
  acl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
