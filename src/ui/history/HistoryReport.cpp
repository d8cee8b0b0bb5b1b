/*
 * Builds the report's data in two stages. reportFacts gathers what belongs to the file from its
 * measurement and the file system; windowReport copies those facts and adds the history, target,
 * specification and verdict of one save. The facts themselves stay unchanged, so they can serve
 * several saves.
 */
#include "ui/history/HistoryReport.h"

#include <sys/stat.h>

#include <cmath>

#include "audio/LoudnessFormat.h"

namespace history {

namespace {

// A quantity without a level becomes report::kUnknown; the others pass through
// loudness::shownValue first.
double shown(const measure::Measurement& measurement, loudness::Quantity quantity) {
  const auto level = measurement.level(quantity);
  return level ? loudness::shownValue(quantity, *level) : report::kUnknown;
}

double widened(const std::optional<float>& value) {
  return value ? static_cast<double>(*value) : report::kUnknown;
}

}  // namespace

std::shared_ptr<const report::FileReport> reportFacts(const measure::Measurement& measurement,
                                                      const std::string& fileName,
                                                      double lengthSeconds) {
  using loudness::Quantity;
  auto facts = std::make_shared<report::FileReport>();
  facts->fileName = fileName;
  // When stat fails, the size keeps its default and the report is still made.
  if (struct stat status{}; ::stat(fileName.c_str(), &status) == 0) {
    facts->sizeBytes = static_cast<std::uint64_t>(status.st_size);
  }
  facts->durationSeconds = lengthSeconds;
  const measure::SourceFormat& format = measurement.sourceFormat();
  // Filled by position, so the order of these values matters.
  facts->format = {format.codec, format.sampleRate, format.channels, format.bitsPerSample,
                   format.floatSamples};
  report::Values& values = facts->values;
  values.integratedLufs = shown(measurement, Quantity::Integrated);
  values.shortTermLufs = shown(measurement, Quantity::ShortTerm);
  values.momentaryLufs = shown(measurement, Quantity::Momentary);
  values.loudnessRangeLu = shown(measurement, Quantity::Range);
  values.samplePeakDbfs = shown(measurement, Quantity::SamplePeak);
  // Must be set, like integratedLufs, before plrDb, which subtracts the stored values: -1.0 less
  // -23.0 gives 22.0.
  values.truePeakDbtp = shown(measurement, Quantity::TruePeak);
  values.maxMomentaryLufs = widened(measurement.maxMomentary());
  values.maxShortTermLufs = widened(measurement.maxShortTerm());
  // Peak-to-loudness ratio, as the analyser gives it: true peak minus integrated.
  values.plrDb = values.truePeakDbtp - values.integratedLufs;
  if (const auto damage = measurement.damage()) {
    facts->decodeErrors = damage->frames;
    facts->damagedSeconds = damage->seconds;
  }
  return facts;
}

report::FileReport windowReport(const report::FileReport& facts,
                                std::shared_ptr<const HistoryFeed> feed, double targetLufs,
                                const verdict::Specification* specification,
                                const std::optional<verdict::Verdict>& verdict) {
  report::FileReport file = facts;
  file.history = std::move(feed);
  // Set even when a specification is given as well.
  file.targetLufs = targetLufs;
  if (specification != nullptr) file.graphSpecification = *specification;
  // Replaces the verdicts copied from facts with this single one; without a verdict that list
  // stays as it was.
  if (verdict) file.verdicts = {*verdict};
  return file;
}

}  // namespace history
