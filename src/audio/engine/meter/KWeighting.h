// The K-weighting of ITU-R BS.1770-4 (a high-frequency shelf, then the RLB high-pass) for
// any sample rate, in the two forms the meter's filters run: two biquads for a sample at a
// time, and a block form that gives several consecutive outputs at once.
#pragma once

#include <array>
#include <cstddef>

namespace meter {

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
struct Biquad {
  double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

struct KWeighting {
  Biquad shelf;     // the pre-filter: +4 dB above about 1.7 kHz
  Biquad highPass;  // the RLB weighting: -3 dB near 38 Hz
};

// Derived for sampleRate (Hz, above twice the shelf's 1682 Hz) from the analogue prototypes
// by the bilinear transform, with the constants the reference meter (libebur128) uses; at
// 48 kHz they are the coefficients printed in BS.1770-4. The high-pass keeps the standard's
// unscaled numerator (1, -2, 1).
KWeighting kWeightingFor(double sampleRate);

// The two biquads as one linear system with a four-value state (each stage in transposed
// direct form II), and that system unrolled over Frames samples: the Frames outputs and the
// state after them, as sums of columns scaled by each input sample and each state value.
// Filtering a block is then a few vector multiply-adds instead of a chain of dependent ones.
template <std::size_t Frames>
struct KWeightingBlock {
  // Columns indexed [source][output frame or state value].
  std::array<std::array<double, Frames>, Frames> inputToOutput{};  // zero where frame < source
  std::array<std::array<double, Frames>, 4> stateToOutput{};
  std::array<std::array<double, 4>, Frames> inputToState{};
  std::array<std::array<double, 4>, 4> stateToState{};
};

// One sample through the cascade in the state form the block form uses; the reference the
// block form is derived from.
class KWeightingCascade {
 public:
  explicit KWeightingCascade(const KWeighting& k) : k_(k) {}
  // The next output; state() changes.
  long double step(long double x);
  std::array<long double, 4>& state() { return state_; }

 private:
  KWeighting k_;
  std::array<long double, 4> state_{};  // shelf s1 s2, high-pass s1 s2
};

template <std::size_t Frames>
KWeightingBlock<Frames> blockFormOf(const KWeighting& k) {
  KWeightingBlock<Frames> block;
  for (std::size_t source = 0; source < Frames; ++source) {
    KWeightingCascade cascade(k);
    for (std::size_t frame = 0; frame < Frames; ++frame) {
      const long double y = cascade.step(frame == source ? 1.0L : 0.0L);
      block.inputToOutput[source][frame] = static_cast<double>(y);
    }
    for (std::size_t m = 0; m < 4; ++m) {
      block.inputToState[source][m] = static_cast<double>(cascade.state()[m]);
    }
  }
  for (std::size_t k4 = 0; k4 < 4; ++k4) {
    KWeightingCascade cascade(k);
    cascade.state()[k4] = 1.0L;
    for (std::size_t frame = 0; frame < Frames; ++frame) {
      block.stateToOutput[k4][frame] = static_cast<double>(cascade.step(0.0L));
    }
    for (std::size_t m = 0; m < 4; ++m) {
      block.stateToState[k4][m] = static_cast<double>(cascade.state()[m]);
    }
  }
  return block;
}

}  // namespace meter
