// One loudness measurement: the frames of a channel go in as they are read, the EBU R 128
// values come out. Loudness, range and history are the meter's (meter/Bs1770Meter); the
// peaks are meter/PeakMeter's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/engine/SampleTap.h"
#include "audio/engine/decode/Decoder.h"
#include "audio/engine/meter/Bs1770Meter.h"
#include "audio/engine/meter/PeakMeter.h"

namespace engine {

struct LoudnessParts {
  bool integrated = false;  // and window loudness, maxima and history
  bool range = false;       // and window loudness, maxima and history
  bool samplePeak = false;
  bool truePeak = false;
  // The true peak of every 100 ms step kept for truePeakHistory(); without it the true peak
  // costs less (see meter::StepPeaks).
  bool truePeakHistory = true;
  // The frames come from decoders that replace every sample that is not finite
  // (Decoder::deliversFiniteSamples): the meter then makes no pass of its own over them.
  bool finiteSamples = false;
};

class LoudnessMeter final : public SampleTap {
 public:
  // Longest window loudness() answers, in ms.
  static constexpr unsigned kMaxWindowMs = meter::Bs1770Meter::kMaxWindowMs;

  // Null when the format cannot be measured: no channels, or a rate outside
  // meter::Bs1770Meter's range when loudness is asked for. Throws std::bad_alloc when out
  // of memory.
  static std::unique_ptr<LoudnessMeter> create(const AudioFormat& format, LoudnessParts parts);
  ~LoudnessMeter() override;
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  // Interleaved float frames, full scale 1.0, any level. A sample that is not a number is
  // measured as silence and an infinite one as the largest float, so nothing turns NaN;
  // with LoudnessParts::finiteSamples every sample must be finite.
  // Runs on the reading thread; a block the history has no memory for is not measured
  // (see missedBlocks).
  void process(const float* frames, std::size_t frameCount) override;
  // True once a block went unmeasured for want of memory: the values lack part of what was
  // read.
  bool missedBlocks() const;

  // Measuring a file in parts at once (see meter::Bs1770Meter::startAt): a meter of the same
  // format and parts measures each later part, is placed where the meter of the part before
  // will stand (a whole number of stepFrames() from where that one started), warmed up with
  // the frames just before its part, and appended to that meter when both are done.
  // startAt() and warmUp() come before any process(); startAt() throws std::logic_error off a
  // step, append() std::invalid_argument for a meter that does not continue this one, both
  // before changing anything, and std::bad_alloc.
  void startAt(std::int64_t frame);
  void warmUp(const float* frames, std::size_t frameCount);
  void append(LoudnessMeter&& later);
  LoudnessParts parts() const { return parts_; }
  // Frames measured, counted from where startAt() placed the meter.
  std::int64_t framesMeasured() const;
  // Frames in one 100 ms step of the loudness; 1 when only the peaks are measured.
  std::int64_t stepFrames() const;

  // Each is empty when the part was not asked for. Loudness in LUFS (negative infinity for
  // silence), range in LU, peaks linear.
  std::optional<double> integrated() const;
  std::optional<double> window(unsigned milliseconds) const;  // 1..kMaxWindowMs
  std::optional<double> range() const;
  std::optional<meter::RangeEdges> rangeEdges() const;  // LUFS, with the range
  std::optional<double> maxMomentary() const;           // the largest of the momentary history
  std::optional<double> maxShortTerm() const;           // the largest of the short-term history
  std::optional<double> samplePeak() const;
  std::optional<double> truePeak() const;

  // The loudness at the end of every completed 100 ms step (LUFS, negative infinity for
  // silence) over windowMs 400 (momentary) or 3000 (short-term): copies the first
  // min(count, steps) values to levels and returns the number of steps so far. Empty for
  // another window or when loudness is not measured.
  std::optional<std::size_t> history(unsigned windowMs, float* levels, std::size_t count) const;
  // The values the integrated loudness (windowMs 400) or the range (3000) gates, as a
  // histogram (meter/LoudnessHistogram.h). Empty for another window or when loudness is not
  // measured. Throws std::bad_alloc.
  std::optional<meter::Histogram> histogram(unsigned windowMs) const;
  // The true peak of every 100 ms step begun (linear, 1.0 = 0 dBTP; see
  // meter::PeakMeter::stepPeaks; the last entry is the step in progress): copies the first
  // min(count, steps) values to peaks and returns the number of steps. Empty when the true
  // peak is not measured, or its history not kept.
  std::optional<std::size_t> truePeakHistory(float* peaks, std::size_t count) const;

 private:
  LoudnessMeter(LoudnessParts parts, std::unique_ptr<meter::Bs1770Meter> loudness, int channels,
                int sampleRate);
  void measure(const float* frames, std::size_t frameCount);
  // frames, or a copy in cleaned_ with its non-finite samples replaced (never with
  // LoudnessParts::finiteSamples); mutex_ held.
  const float* finite(const float* frames, std::size_t frameCount);
  std::int64_t stepFramesLocked() const;

  const LoudnessParts parts_;
  const int channels_;
  mutable std::mutex mutex_;                      // process() runs on the reading thread,
                                                  // queries on any
  std::unique_ptr<meter::Bs1770Meter> loudness_;  // null when only peaks are measured
  meter::PeakMeter peaks_;
  std::int64_t framesMeasured_ = 0;  // by process(), from where startAt() placed the meter
  std::vector<float> cleaned_;       // a block with its non-finite samples replaced
  bool missedBlocks_ = false;        // a block went unmeasured for want of memory
};

}  // namespace engine
