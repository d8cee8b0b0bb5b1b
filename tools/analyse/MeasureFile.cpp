#include "MeasureFile.h"

#include <vector>

#include "audio/BASS.h"
#include "audio/BASSloud.h"
#include "audio/LoudnessFormat.h"

namespace analyse {

namespace {

constexpr DWORD kDecodeFlags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
constexpr DWORD kLoudnessFlags = BASS_LOUDNESS_INTEGRATED | BASS_LOUDNESS_RANGE |
                                 BASS_LOUDNESS_PEAK | BASS_LOUDNESS_TRUEPEAK |
                                 BASS_LOUDNESS_AUTOFREE;
constexpr DWORD kReadBytes = 80004;  // the window's piece size

DWORD modeOf(loudness::Quantity quantity) {
  switch (quantity) {
    case loudness::Quantity::Integrated: return BASS_LOUDNESS_GET_INTEGRATED;
    case loudness::Quantity::ShortTerm: return BASS_LOUDNESS_GET_WINDOW(3000);
    case loudness::Quantity::Momentary: return BASS_LOUDNESS_GET_WINDOW(400);
    case loudness::Quantity::Range: return BASS_LOUDNESS_GET_RANGE;
    case loudness::Quantity::SamplePeak: return BASS_LOUDNESS_GET_PEAK;
    case loudness::Quantity::TruePeak: return BASS_LOUDNESS_GET_TRUEPEAK;
  }
  return 0;
}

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
  const HSTREAM channel = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecodeFlags);
  if (channel == 0) {
    const int code = BASS_ErrorGetCode();
    return failure(code, describeError(code));
  }
  const QWORD length = BASS_ChannelGetLength(channel, BASS_POS_BYTE);
  const HLOUDNESS meter = BASS_Loudness_Start(channel, kLoudnessFlags, 0);
  if (meter == 0) {
    const int code = BASS_ErrorGetCode();
    BASS_StreamFree(channel);
    return failure(code, "the loudness of this file cannot be measured");
  }

  std::vector<char> buffer(kReadBytes);
  std::uint64_t done = 0;
  for (;;) {
    const DWORD got = BASS_ChannelGetData(channel, buffer.data(), kReadBytes);
    if (got == static_cast<DWORD>(-1)) break;
    done += got;
    if (progress) progress(done, length);
  }

  FileMeasurement result;
  result.measured = true;
  for (std::size_t i = 0; i < loudness::kAllQuantities.size(); ++i) {
    if (!BASS_Loudness_GetLevel(meter, modeOf(loudness::kAllQuantities[i]), &result.levels[i])) {
      const int code = BASS_ErrorGetCode();
      BASS_StreamFree(channel);
      return failure(code, "the loudness query failed");
    }
  }
  BASS_StreamFree(channel);  // the measurement goes with it
  return result;
}

}  // namespace analyse
