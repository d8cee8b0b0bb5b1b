// The report's texts: values, the file's size, length and format, the verdicts' words and
// limits. Numbers with one decimal and a point, whatever the locale: a report is filed and
// read elsewhere. Pure functions; any thread.
#pragma once

#include <QString>
#include <cstdint>

#include "audio/verdict/Verdict.h"
#include "report/FileReport.h"

namespace report {

// "-23.0 LUFS", "-inf LUFS" for silence, "–" when not known (NaN).
QString valueText(double value, const char* unit);
// "0:20.0", "1:02:03.4" past an hour, with the seconds: "0:20.0 (20.0 s)"; "–" when not known.
QString durationText(double seconds);
// "1.2 MB (1,234,567 bytes)", decimal megabytes as a file manager shows them; "–" when empty.
QString sizeText(std::optional<std::uint64_t> bytes);
// "FLAC (Free Lossless Audio Codec), 44.1 kHz, stereo, 24-bit integer": the parts known.
QString formatText(const FileFormat& format);

// A verdict in a word: "PASS", "FAIL", "NOT MEASURABLE", "NOTHING TO CHECK"; "PREVIEW" for a
// platform, which judges nothing.
QString verdictWord(const verdict::Verdict& verdict);
// A check's result: "PASS", "FAIL" or "NOT MEASURABLE".
QString checkWord(const verdict::Check& check);
// The bounds a check holds the value to: "-24.0 to -22.0 LUFS", "at most -1.0 dBTP",
// "at least 5.0 LU", and "(programmes from 30.0 s)" when it counts only from a length.
QString limitText(const verdict::Check& check);
// Why a check could not be made; empty when it was made.
QString unmeasurableText(const verdict::Check& check);
// A platform's preview: "gain +4.0 dB, plays at -14.0 LUFS", or why the gain is not known.
QString platformText(const verdict::Verdict& verdict);
// "Integrated loudness", capitalised for a table's first column.
QString quantityCaption(verdict::Quantity quantity);

}  // namespace report
