#include "AlbumRun.h"

#include <cmath>
#include <limits>

#include "AlbumReport.h"

namespace analyse {

namespace {

constexpr std::size_t kSamplePeak = 4;  // in loudness::kAllQuantities
constexpr std::size_t kTruePeak = 5;

float decibels(float linear) {
  return linear > 0.0f ? 20.0f * std::log10(linear) : -std::numeric_limits<float>::infinity();
}

}  // namespace

AlbumRun::AlbumRun(const AlbumPlan& plan, double referenceLufs, FileReport reportFile,
                   AlbumReport reportAlbum)
    : plan_(plan),
      referenceLufs_(referenceLufs),
      reportFile_(std::move(reportFile)),
      reportAlbum_(std::move(reportAlbum)) {}

void AlbumRun::handOver(std::size_t index, const std::string& path, FileMeasurement result,
                        bool reported) {
  const auto album = plan_.albumOf[index];
  if (!album) {
    if (reported) reportFile_(path, result);
    return;
  }
  if (reported) {
    if (result.measured && result.gating) {
      loudness_.add(*result.gating, result.levels[kSamplePeak], result.levels[kTruePeak]);
    } else {
      ++failedTracks_;
    }
    result.gating.reset();  // summed into the album: the track need not keep it
    waiting_.emplace_back(path, std::move(result));
  }
  if (plan_.endsAlbum(index)) completeAlbum(*album);
}

void AlbumRun::completeAlbum(std::size_t album) {
  AlbumResult values;
  values.name = plan_.albums[album];
  values.tracks = loudness_.tracks();
  values.failedTracks = failedTracks_;
  values.referenceLufs = referenceLufs_;
  // Out of memory for the histogram's copy: the album has no values, shown as silence is.
  values.integratedLufs = loudness_.integrated().value_or(-std::numeric_limits<float>::infinity());
  values.rangeLu = loudness_.range().value_or(0.0f);
  values.samplePeakDbfs = decibels(loudness_.samplePeak());
  values.truePeakDbtp = decibels(loudness_.truePeak());
  values.gainDb = std::isfinite(values.integratedLufs)
                      ? static_cast<float>(referenceLufs_ - values.integratedLufs)
                      : std::numeric_limits<float>::quiet_NaN();
  for (auto& [path, result] : waiting_) {
    if (result.measured) {
      result.album = FileMeasurement::AlbumValues{values.integratedLufs, values.truePeakDbtp,
                                                  values.gainDb, shownName(values.name),
                                                  values.samplePeakDbfs};
    }
    reportFile_(path, result);
  }
  // An album whose every file was passed over (no audio) has nothing to report.
  if (!waiting_.empty()) reportAlbum_(values);
  waiting_.clear();
  loudness_ = measure::AlbumLoudness();
  failedTracks_ = 0;
}

}  // namespace analyse
