// Damage a file's decoders met: codec frames that failed to decode, and samples that were
// not finite numbers (NaN, infinities). The decoders never stop at it: a failed frame is
// delivered as silence of the audio it stood for, a sample that is not finite as 0, so that
// the length, seeking and the measurement agree and the rest of the file is still heard.
// This log counts what was passed over, for the caller to report.
//
// Damage is kept by where it lies in the decoder's frames, not by how often it was decoded:
// the same damage met again (after a seek, or by the decoder of a later part and the channel
// both, see MeasureToEnd) counts once.
//
// Threads: any; the decoders of one channel share one log (Channel hands it on), each
// call takes the log's mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace engine {

// What a log holds so far.
struct DamageCount {
  std::uint64_t frames = 0;  // failed codec frames, and runs of samples not finite
  std::int64_t samples = 0;  // the decoder's frames (samples per channel) they stood for
};

class DamageLog {
 public:
  // A codec frame that failed, delivered as silence from frame start for length frames
  // (0 when the audio it stood for is not known). Counts once however often it is met:
  // a failure overlapping one logged already is the same one.
  void failedFrame(std::int64_t start, std::int64_t length);
  // Frames start to start + length held samples that were not finite. Runs that touch or
  // overlap are one.
  void nonFinite(std::int64_t start, std::int64_t length);
  // Everything this log holds, into other.
  void copyInto(DamageLog& other) const;
  DamageCount count() const;

 private:
  mutable std::mutex mutex_;                        // guards the two maps
  std::map<std::int64_t, std::int64_t> failed_;     // start -> length
  std::map<std::int64_t, std::int64_t> nonFinite_;  // start -> end, disjoint, not touching
};

// A run of frames within a block of interleaved samples.
struct FrameRun {
  std::size_t first = 0;
  std::size_t frames = 0;
};

// Whether any of count samples is not a finite number (NaN or an infinity).
bool anyNonFinite(const float* samples, std::size_t count);

// Replaces every sample of the frames frames in samples (channels each) that is not a finite
// number by 0; returns the runs of frames that held one.
std::vector<FrameRun> replaceNonFinite(float* samples, std::size_t frames, int channels);

}  // namespace engine
