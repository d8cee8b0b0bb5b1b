#!/usr/bin/env bash
# Runs every benchmark script in bench/ (each prints its own ratios).
set -euo pipefail
cd "$(dirname "$0")/.."
for script in bench/*/run.sh; do
  [ -e "$script" ] || continue
  echo "== $script"
  bash "$script"
done
