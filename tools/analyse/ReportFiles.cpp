#include "ReportFiles.h"

#include <sys/stat.h>

#include <cmath>

#include "ResultFields.h"
#include "audio/LoudnessFormat.h"

namespace analyse {

namespace {

std::optional<std::uint64_t> sizeOnDisk(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

// The nine shown values by their keys in the outputs' one table (ResultFields.h).
report::Values valuesOf(const FileMeasurement& measurement) {
  report::Values values;
  const std::pair<std::string_view, double*> targets[] = {
      {"integrated_lufs", &values.integratedLufs},
      {"short_term_lufs", &values.shortTermLufs},
      {"momentary_lufs", &values.momentaryLufs},
      {"loudness_range_lu", &values.loudnessRangeLu},
      {"sample_peak_dbfs", &values.samplePeakDbfs},
      {"true_peak_dbtp", &values.truePeakDbtp},
      {"max_momentary_lufs", &values.maxMomentaryLufs},
      {"max_short_term_lufs", &values.maxShortTermLufs},
      {"plr_db", &values.plrDb},
  };
  for (const ResultField& field : resultFields()) {
    for (const auto& [key, target] : targets) {
      if (field.key == key) *target = field.value(measurement);
    }
  }
  return values;
}

std::shared_ptr<const history::HistoryFeed> feedOf(const std::string& path,
                                                   const FileMeasurement& measurement,
                                                   std::optional<measure::LoudnessHistory> timeline,
                                                   const report::Values& values) {
  auto feed = std::make_shared<history::HistoryFeed>();
  feed->fileName = path;
  if (std::isfinite(measurement.durationSeconds)) feed->lengthSeconds = measurement.durationSeconds;
  feed->integrated = static_cast<float>(values.integratedLufs);
  feed->truePeakDb = static_cast<float>(values.truePeakDbtp);
  feed->samplePeakDb = static_cast<float>(values.samplePeakDbfs);
  feed->loudnessRangeLu = static_cast<float>(values.loudnessRangeLu);
  if (std::isfinite(measurement.durationSeconds)) {
    feed->measuredSeconds = measurement.durationSeconds;
  }
  feed->maxMomentary = measurement.maxMomentary;
  feed->maxShortTerm = measurement.maxShortTerm;
  if (measurement.rangeBand) {
    feed->range = history::LevelBand{measurement.rangeBand->low, measurement.rangeBand->high};
  }
  if (!timeline) {
    feed->reason = "The loudness history was not measured.";
  } else if (timeline->momentary.empty() && timeline->shortTerm.empty()) {
    feed->reason = "The file is shorter than one step of the history (100 ms).";
  } else {
    feed->stepSeconds = timeline->stepSeconds;
    feed->momentary = std::move(timeline->momentary);
    feed->shortTerm = std::move(timeline->shortTerm);
  }
  return feed;
}

}  // namespace

std::optional<measure::LoudnessHistory> timelineForReport(FileMeasurement& measurement,
                                                          bool keepTimeline) {
  if (keepTimeline) return measurement.timeline;
  std::optional<measure::LoudnessHistory> timeline = std::move(measurement.timeline);
  measurement.timeline.reset();
  return timeline;
}

report::FileReport fileReportOf(const std::string& path, const FileMeasurement& measurement,
                                std::optional<measure::LoudnessHistory> timeline,
                                const std::vector<verdict::Specification>& chosen) {
  report::FileReport file;
  file.fileName = path;
  file.sizeBytes = sizeOnDisk(path);
  file.durationSeconds = measurement.durationSeconds;
  const measure::SourceFormat& format = measurement.format;
  file.format = {format.codec, format.sampleRate, format.channels, format.bitsPerSample,
                 format.floatSamples};
  file.values = valuesOf(measurement);
  file.decodeErrors = measurement.decodeErrors;
  file.damagedSeconds = measurement.damagedSeconds;
  file.verdicts = measurement.verdicts;
  file.history = feedOf(path, measurement, std::move(timeline), file.values);
  if (!chosen.empty()) file.graphSpecification = chosen.front();
  return file;
}

}  // namespace analyse
