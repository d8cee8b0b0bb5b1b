#!/usr/bin/env bash
# Runs the conformance checks on the EBU reference files when they are present.
# Usage: run-reference-files.sh TEST_BINARY SOURCE_DIR
# The files are looked for in $VELLACOR_EBU_TEST_SET, else in ../shared/conformance/ebu-test-set
# beside the source tree. Exit 77 (skipped) when there are none.
set -euo pipefail
binary=$1
source_dir=$2
folder=${VELLACOR_EBU_TEST_SET:-$source_dir/../shared/conformance/ebu-test-set}
if ! compgen -G "$folder/seq-3341-*.wav" > /dev/null; then
  echo "no EBU reference files in $folder: skipped"
  exit 77
fi
echo "EBU reference files: $(cd "$folder" && pwd)"
VELLACOR_EBU_TEST_SET=$folder exec "$binary"
