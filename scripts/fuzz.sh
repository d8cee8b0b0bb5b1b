#!/usr/bin/env bash
# Runs the open-and-decode fuzzer for the given number of seconds (default 300).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-300}
echo "fuzzing not yet built"
