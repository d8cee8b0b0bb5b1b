// One loudness measurement: the frames of a channel go in as they are read, the EBU R 128
// values come out. Loudness and range are libebur128's; the peaks are LoudnessPeak's.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Decoder.h"
#include "LoudnessPeak.h"
#include "SampleTap.h"

namespace engine {

struct LoudnessParts {
  bool integrated = false;  // and window loudness
  bool range = false;       // and window loudness
  bool samplePeak = false;
  bool truePeak = false;
};

class LoudnessMeter final : public SampleTap {
 public:
  // Longest window loudness() answers, in ms.
  static constexpr unsigned kMaxWindowMs = 3000;

  // Null when the format cannot be measured (no channels, a rate libebur128 refuses) or
  // memory runs out.
  static std::unique_ptr<LoudnessMeter> create(const AudioFormat& format, LoudnessParts parts);
  ~LoudnessMeter() override;
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  // Interleaved float frames, full scale 1.0, any level. A sample that is not a number is
  // measured as silence and an infinite one as the largest float, so nothing turns NaN.
  void process(const float* frames, std::size_t frameCount) override;

  // Each is empty when the part was not asked for. Loudness in LUFS (negative infinity for
  // silence), range in LU, peaks linear.
  std::optional<double> integrated() const;
  std::optional<double> window(unsigned milliseconds) const;  // 1..kMaxWindowMs
  std::optional<double> range() const;
  std::optional<double> samplePeak() const;
  std::optional<double> truePeak() const;

 private:
  struct EbuState;
  LoudnessMeter(LoudnessParts parts, std::unique_ptr<EbuState> ebu, int channels, int sampleRate);
  void measure(const float* frames, std::size_t frameCount);

  const LoudnessParts parts_;
  const int channels_;
  mutable std::mutex mutex_;       // process() runs on the reading thread, queries on any
  std::unique_ptr<EbuState> ebu_;  // null when only peaks are measured
  PeakMeter peaks_;
  std::vector<float> cleaned_;  // a block with its non-finite samples replaced
};

}  // namespace engine
