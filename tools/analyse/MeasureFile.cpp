#include "MeasureFile.h"

#include <limits>
#include <vector>

#include "audio/BASS.h"
#include "audio/LoudnessFormat.h"
#include "audio/measure/Measurement.h"
#include "audio/measure/SilenceFloor.h"

namespace analyse {

FileMeasurement failedMeasurement(int code, std::string words) {
  FileMeasurement result;
  result.errorCode = code;
  result.error = std::move(words);
  return result;
}

std::string describeError(int code) {
  switch (code) {
    case BASS_ERROR_FILEOPEN: return "file not found or unreadable";
    case BASS_ERROR_FORMAT: return "not an audio file, or an unsupported format";
    case BASS_ERROR_NOSTREAM: return "the file holds no audio stream";
    case BASS_ERROR_MEMORY: return "out of memory";
    case BASS_ERROR_ILLEGAL: return "the file cannot be opened for measuring";
    case BASS_ERROR_FILECHANGED: return "the file changed while it was read; measure it again";
    default: return "the audio library failed";
  }
}

bool isNotAudio(const FileMeasurement& measurement) {
  return !measurement.measured && !measurement.interrupted &&
         (measurement.errorCode == BASS_ERROR_FORMAT ||
          measurement.errorCode == BASS_ERROR_NOSTREAM);
}

namespace {

// What a measurement that reached the file's end found: the six values, the maxima, the
// length, the damage passed over and, when asked, the history.
FileMeasurement resultsOf(const measure::Measurement& measurement,
                          const MeasureSettings& settings) {
  FileMeasurement result;
  for (std::size_t i = 0; i < loudness::kAllQuantities.size(); ++i) {
    const auto level = measurement.level(loudness::kAllQuantities[i]);
    if (!level) return failedMeasurement(BASS_ErrorGetCode(), "the loudness query failed");
    result.levels[i] = *level;
  }
  const auto maxMomentary = measurement.maxMomentary();
  const auto maxShortTerm = measurement.maxShortTerm();
  if (!maxMomentary || !maxShortTerm) {
    return failedMeasurement(BASS_ErrorGetCode(), "the loudness query failed");
  }
  result.maxMomentary = *maxMomentary;
  result.maxShortTerm = *maxShortTerm;
  result.durationSeconds =
      BASS_ChannelBytes2Seconds(measurement.channel(), measurement.lengthBytes());
  const auto damage = measurement.damage();
  if (!damage) return failedMeasurement(BASS_ErrorGetCode(), "the damage query failed");
  result.decodeErrors = damage->frames;
  result.damagedSeconds = damage->seconds;
  if (settings.withGating) {
    result.gating = measurement.gatingHistograms();
    if (!result.gating) {
      return failedMeasurement(BASS_ErrorGetCode(), "the loudness histogram query failed");
    }
  }
  if (settings.withTimeline) {
    result.timeline = measurement.history();
    if (!result.timeline) {
      return failedMeasurement(BASS_ErrorGetCode(), "the loudness history query failed");
    }
    measure::silenceBelowFloor(result.timeline->momentary);
    measure::silenceBelowFloor(result.timeline->shortTerm);
    result.rangeBand = measurement.rangeBand();
  }
  result.format = measurement.sourceFormat();
  result.measured = true;
  return result;
}

}  // namespace

FileMeasurement measureFile(const std::string& path, const MeasureSettings& settings,
                            const ProgressFunction& progress) {
  measure::Measurement measurement;
  measurement.setMonoAsTwoSpeakers(settings.monoAsTwoSpeakers);
  // A long file read in parts has its length counted beside the reading of its first part;
  // one thread gains nothing from that.
  measurement.setCountBeside(settings.threads != 1);
  measurement.setTruePeakHistory(settings.withTruePeakSteps);
  if (const int code = measurement.open(path.c_str()); code != 0) {
    return failedMeasurement(code, describeError(code));
  }
  if (const int code = measurement.start(); code != 0) {
    return failedMeasurement(code, "the loudness of this file cannot be measured");
  }
  bool stoppedByProgress = false;
  const bool reachedEnd = measurement.readToEnd(
      [&progress, &stoppedByProgress](std::uint64_t done, std::uint64_t total) {
        stoppedByProgress = progress && !progress(done, total);
        return !stoppedByProgress;
      },
      settings.threads);
  if (!reachedEnd && stoppedByProgress) {
    FileMeasurement stopped;
    stopped.interrupted = true;
    return stopped;
  }
  // The reading failed by itself: the file changed while it was read, or memory ran out.
  if (!reachedEnd) {
    const int code = BASS_ErrorGetCode();
    return failedMeasurement(code, describeError(code));
  }
  return resultsOf(measurement, settings);
}

}  // namespace analyse
