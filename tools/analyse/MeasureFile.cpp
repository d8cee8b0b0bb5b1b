#include "MeasureFile.h"

#include "audio/BASS.h"
#include "audio/LoudnessFormat.h"
#include "audio/measure/Measurement.h"

namespace analyse {

namespace {

FileMeasurement failure(int code, std::string words) {
  FileMeasurement result;
  result.errorCode = code;
  result.error = std::move(words);
  return result;
}

}  // namespace

std::string describeError(int code) {
  switch (code) {
    case BASS_ERROR_FILEOPEN: return "file not found or unreadable";
    case BASS_ERROR_FORMAT: return "not an audio file, or an unsupported format";
    case BASS_ERROR_NOSTREAM: return "the file holds no audio stream";
    case BASS_ERROR_MEMORY: return "out of memory";
    case BASS_ERROR_ILLEGAL: return "the file cannot be opened for measuring";
    default: return "the audio library failed";
  }
}

FileMeasurement measureFile(const std::string& path, const ProgressFunction& progress) {
  measure::Measurement measurement;
  if (const int code = measurement.open(path.c_str()); code != 0) {
    return failure(code, describeError(code));
  }
  if (const int code = measurement.start(); code != 0) {
    return failure(code, "the loudness of this file cannot be measured");
  }
  measurement.readToEnd([&progress](std::uint64_t done, std::uint64_t total) {
    if (progress) progress(done, total);
    return true;
  });

  FileMeasurement result;
  for (std::size_t i = 0; i < loudness::kAllQuantities.size(); ++i) {
    const auto level = measurement.level(loudness::kAllQuantities[i]);
    if (!level) {
      const int code = BASS_ErrorGetCode();
      return failure(code, "the loudness query failed");
    }
    result.levels[i] = *level;
  }
  result.measured = true;
  return result;
}

}  // namespace analyse
