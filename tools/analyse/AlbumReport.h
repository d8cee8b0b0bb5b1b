// What the analyser prints for albums (--album), beside the files' results Report.h writes:
// the album values of a track and an album's own result, in each output format. Pure
// formatting, like Report.h.
#pragma once

#include <string>
#include <string_view>

#include "AlbumRun.h"
#include "MeasureFile.h"

namespace analyse {

// ", \"album_integrated_lufs\": x, \"album_true_peak_dbtp\": x, \"album_gain_db\": x" for a
// file's JSON object; empty for a file in no album.
std::string albumFieldsJson(const FileMeasurement& measurement);

// {"kind": "album", "album": ..., ["album_artist": ...,] "tracks": n, "failed_tracks": n,
// "integrated_lufs": x, "loudness_range_lu": x, "sample_peak_dbfs": x, "true_peak_dbtp": x,
// "gain_db": x, "reference_lufs": x}: numbers as the files' (null for silence). No trailing
// newline.
std::string albumJson(const AlbumResult& album);

// The album's block for the text output: "Album: NAME (N tracks)" then its values, one
// decimal with the given separator. Ends with a newline.
std::string albumTextBlock(const AlbumResult& album, std::string_view decimalSeparator);

// The CSV columns a run with --album adds at the end of each row, each beginning with a comma:
// album, album_integrated_lufs, album_true_peak_dbtp, album_gain_db.
std::string albumCsvHeader();
// Their cells for one file; empty cells for a file in no album.
std::string albumCsvCells(const FileMeasurement& measurement);

// The album's name as one string: the folder, or "ALBUM ARTIST - ALBUM" by tag.
std::string shownName(const AlbumName& name);

}  // namespace analyse
