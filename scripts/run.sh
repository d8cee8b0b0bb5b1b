#!/usr/bin/env bash
# Starts the window; without a display (or without the window built), analyses the bundled
# Quillamore.wav with vellacor-analyse instead and prints its six values.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  if [ -x build/bin/vellacor ]; then
    exec build/bin/vellacor
  fi
  echo "The window was not built (VELLACOR_BUILD_GUI=OFF): analysing the bundled Quillamore.wav instead."
else
  echo "No display available: analysing the bundled Quillamore.wav instead."
fi
if [ ! -x build/bin/vellacor-analyse ]; then
  echo "build/bin/vellacor-analyse is missing: run 'make run' or 'make programs' first." >&2
  exit 1
fi
exec build/bin/vellacor-analyse build/bin/Quillamore.wav
