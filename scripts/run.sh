#!/usr/bin/env bash
# Starts the window; without a display, analyses the bundled file instead.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/bin/vellacor ]; then
  exec build/bin/vellacor
fi
echo "No display available: analysing the bundled Quillamore.wav instead."
exec build/bin/vellacor-analyse build/bin/Quillamore.wav
