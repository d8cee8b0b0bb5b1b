#!/usr/bin/env python3
"""Reads the same run written as --json, --jsonl and --csv with Python's own json and csv
modules, and checks they carry the same results. Prints the difference and exits 1 if not.
Usage: check_formats.py OUT.json OUT.jsonl OUT.csv"""
import csv
import json
import sys

FIELDS = ["integrated_lufs", "short_term_lufs", "momentary_lufs", "loudness_range_lu",
          "sample_peak_dbfs", "true_peak_dbtp", "max_momentary_lufs",
          "max_short_term_lufs", "plr_db"]


def from_json_object(obj):
    if "error" in obj:
        return (obj["file"], "error", obj["error"], obj["code"])
    return (obj["file"], "measured", tuple(
        None if obj[k] is None else "%.2f" % obj[k] for k in FIELDS),
        obj["decode_errors"], "%.2f" % obj["damaged_seconds"])


def from_csv_row(row):
    if row["error"] or row["code"]:
        return (row["file"], "error", row["error"], int(row["code"]))
    return (row["file"], "measured", tuple(row[k] or None for k in FIELDS),
            int(row["decode_errors"]), row["damaged_seconds"])


def main():
    with open(sys.argv[1], encoding="utf-8", newline="") as f:
        array = [from_json_object(o) for o in json.load(f)]
    with open(sys.argv[2], encoding="utf-8", newline="") as f:
        lines = [from_json_object(json.loads(line)) for line in f.read().split("\n") if line]
    with open(sys.argv[3], encoding="utf-8", newline="") as f:
        reader = csv.DictReader(f)
        if reader.fieldnames != (["file"] + FIELDS + ["error", "code"] +
                                 ["decode_errors", "damaged_seconds"]):
            print("csv header:", reader.fieldnames)
            return 1
        rows = [from_csv_row(r) for r in reader]
    if array == lines == rows and array:
        return 0
    for name, results in (("json", array), ("jsonl", lines), ("csv", rows)):
        print(name, results)
    return 1


if __name__ == "__main__":
    sys.exit(main())
