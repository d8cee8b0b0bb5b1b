#!/usr/bin/env bash
# The README's recipe for measuring an archive on several machines with GNU parallel, run on
# this machine alone (":" in the login file): a first run cut short in the middle of a line
# (one folder done by hand), the recipe to finish it, then the recipe again. Every audio file
# must be in results.jsonl exactly once, on a line of its own (only the cut line is
# unreadable), and the second recipe run must measure nothing.
# Usage: parallel-recipe.sh PATH/TO/vellacor-analyse
set -euo pipefail
analyse=$1
command -v parallel > /dev/null || { echo "GNU parallel is missing (scripts/install-deps.sh)"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/archive" "$tmp/work"
ln -s "$analyse" "$tmp/bin/vellacor-analyse"
export PATH="$tmp/bin:$PATH"

# Three album folders of 1-second tones, a cover image that is not audio, a name with a space.
for album in "first album" second third; do
  mkdir -p "$tmp/archive/$album"
  for track in 1 2 3; do
    ffmpeg -nostdin -hide_banner -loglevel error -f lavfi \
      -i "sine=frequency=$((track * 300)):duration=1:sample_rate=48000" \
      "$tmp/archive/$album/track $track.flac"
  done
  printf 'not audio' > "$tmp/archive/$album/cover.jpg"
done

cd "$tmp"
echo : > machines.txt
# An earlier run that died after the first folder, in the middle of a line.
vellacor-analyse --jsonl "$tmp/archive/first album" > work/results.jsonl
printf '{"file": "%s/archive/second/track 1.flac", "integ' "$tmp" >> work/results.jsonl

recipe() {
  # --- the README's recipe, with archive and work set to this test's folders ---
  archive=$tmp/archive
  work=$tmp/work
  touch "$work/results.jsonl"
  [ -z "$(tail -c 1 "$work/results.jsonl")" ] || echo >> "$work/results.jsonl"  # end a cut line
  cp "$work/results.jsonl" "$work/done.jsonl"
  find "$archive" -mindepth 1 -maxdepth 1 -type d -print0 | sort -z |
    parallel --will-cite --null --sshloginfile machines.txt --jobs 1 --line-buffer \
      vellacor-analyse --jsonl --skip-done "$work/done.jsonl" {} >> "$work/results.jsonl"
  # --- end of the recipe ---
}

recipe
python3 - "$tmp/work/results.jsonl" <<'PY'
import json, sys
files, unreadable = [], 0
for line in open(sys.argv[1], encoding="utf-8"):
    try:
        files.append(json.loads(line)["file"])
    except ValueError:
        unreadable += 1
assert unreadable == 1, "only the cut line is unreadable, not %d lines" % unreadable
assert len(files) == 9, files
assert len(set(files)) == 9, "a file measured twice: %s" % files
assert not any(f.endswith("cover.jpg") for f in files), files
PY
lines_before=$(wc -l < work/results.jsonl)
recipe
lines_after=$(wc -l < work/results.jsonl)
[ "$lines_before" = "$lines_after" ] || { echo "the second run measured again"; exit 1; }
echo "recipe ok: 9 files, each once"
