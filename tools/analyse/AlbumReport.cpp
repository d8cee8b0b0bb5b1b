#include "AlbumReport.h"

#include <cmath>
#include <limits>

#include "Report.h"
#include "audio/LoudnessFormat.h"

namespace analyse {

namespace {

// A value of a text block: "  Caption           -14.2 LUFS", aligned as the files' lines.
std::string textLine(std::string caption, float value, std::string_view unit,
                     std::string_view separator) {
  std::string shown = loudness::formatOneDecimal(
      std::isfinite(value) ? value : -std::numeric_limits<float>::infinity(), separator);
  shown += ' ';
  shown += unit;
  caption.resize(20, ' ');
  if (shown.size() < 10) shown.insert(0, 10 - shown.size(), ' ');
  return "  " + caption + shown + "\n";
}

}  // namespace

std::string shownName(const AlbumName& name) {
  return name.albumArtist.empty() ? name.album : name.albumArtist + " - " + name.album;
}

std::string albumFieldsJson(const FileMeasurement& measurement) {
  if (!measurement.album) return {};
  const auto& album = *measurement.album;
  return ", \"album_integrated_lufs\": " + jsonNumber(album.integratedLufs) +
         ", \"album_true_peak_dbtp\": " + jsonNumber(album.truePeakDbtp) +
         ", \"album_gain_db\": " + jsonNumber(album.gainDb);
}

std::string albumJson(const AlbumResult& album) {
  std::string out = "{\"kind\": \"album\", \"album\": " + jsonString(album.name.album);
  if (!album.name.albumArtist.empty()) {
    out += ", \"album_artist\": " + jsonString(album.name.albumArtist);
  }
  return out + ", \"tracks\": " + std::to_string(album.tracks) +
         ", \"failed_tracks\": " + std::to_string(album.failedTracks) +
         ", \"integrated_lufs\": " + jsonNumber(album.integratedLufs) +
         ", \"loudness_range_lu\": " + jsonNumber(album.rangeLu) +
         ", \"sample_peak_dbfs\": " + jsonNumber(album.samplePeakDbfs) +
         ", \"true_peak_dbtp\": " + jsonNumber(album.truePeakDbtp) +
         ", \"gain_db\": " + jsonNumber(album.gainDb) +
         ", \"reference_lufs\": " + jsonNumber(album.referenceLufs) + "}";
}

std::string albumTextBlock(const AlbumResult& album, std::string_view decimalSeparator) {
  std::string out = "Album: " + shownName(album.name) + " (" + std::to_string(album.tracks) +
                    (album.tracks == 1 ? " track" : " tracks");
  if (album.failedTracks > 0) out += ", " + std::to_string(album.failedTracks) + " failed";
  out += ")\n";
  // The captions and units of the files' blocks, which are the window's.
  using loudness::Quantity;
  for (const auto& [quantity, value] : {std::pair{Quantity::Integrated, album.integratedLufs},
                                        {Quantity::Range, album.rangeLu},
                                        {Quantity::SamplePeak, album.samplePeakDbfs},
                                        {Quantity::TruePeak, album.truePeakDbtp}}) {
    out += textLine(std::string(loudness::captionOf(quantity)), value, loudness::unitOf(quantity),
                    decimalSeparator);
  }
  out += textLine("Album gain", album.gainDb, "dB", decimalSeparator);
  out += textLine("Reference", static_cast<float>(album.referenceLufs),
                  loudness::unitOf(Quantity::Integrated), decimalSeparator);
  return out;
}

std::string albumCsvHeader() {
  return ",album,album_integrated_lufs,album_true_peak_dbtp,album_gain_db";
}

std::string albumCsvCells(const FileMeasurement& measurement) {
  if (!measurement.album) return ",,,,";
  const auto& album = *measurement.album;
  const auto cell = [](float value) {
    return std::isfinite(value) ? jsonNumber(value) : std::string();
  };
  return "," + csvCell(album.name) + "," + cell(album.integratedLufs) + "," +
         cell(album.truePeakDbtp) + "," + cell(album.gainDb);
}

}  // namespace analyse
