#include <algorithm>

#include "EnergyFilters.h"
#include "EnergyKernels.h"

namespace meter {

namespace {

using namespace kernels;

// One channel per lane, L lanes per vector, groups of vectors covering the frame; frames
// whose channel count is not a multiple of L are first copied into whole groups.
template <std::size_t L>
class AcrossChannels final : public WeightedEnergy::Filter {
 public:
  using Kernel = void (*)(const ChannelForm<L>&, const ChannelJob&, std::size_t groups);

  AcrossChannels(const KWeighting& k, const std::vector<double>& weights, Kernel kernel)
      : kernel_(kernel),
        channels_(weights.size()),
        groups_((weights.size() + L - 1) / L),
        weights_(groups_ * L, 0.0),
        history_(groups_) {
    fillChannelForm(form_, k);
    std::copy(weights.begin(), weights.end(), weights_.begin());
    if (channels_ % L != 0) padded_.resize(kChunk * groups_ * L, 0.0f);
    sums_.resize(kChunk);
  }

  void process(const float* frames, std::size_t frameCount, float* energies) override {
    for (std::size_t at = 0; at < frameCount; at += kChunk) {
      const std::size_t count = std::min(kChunk, frameCount - at);
      const float* chunk = frames + at * channels_;
      std::size_t stride = channels_;
      if (!padded_.empty()) {
        stride = groups_ * L;
        for (std::size_t f = 0; f < count; ++f) {
          for (std::size_t c = 0; c < channels_; ++c) {
            padded_[f * stride + c] = chunk[f * channels_ + c];
          }
        }
        chunk = padded_.data();
      }
      for (std::size_t first = 0; first < groups_; first += kMaxGroups) {
        const std::size_t groups = std::min(kMaxGroups, groups_ - first);
        const ChannelJob job{chunk + first * L, stride,       count,    weights_.data() + first * L,
                             &history_[first],  sums_.data(), first > 0};
        kernel_(form_, job, groups);
      }
      for (std::size_t f = 0; f < count; ++f) {
        energies[at + f] = static_cast<float>(std::min(sums_[f], kLargestEnergy));
      }
    }
  }

  std::size_t memoryBytes() const override {
    return sizeof *this + (weights_.capacity() + sums_.capacity()) * sizeof(double) +
           history_.capacity() * sizeof(ChannelHistory<L>) + padded_.capacity() * sizeof(float);
  }

 private:
  static constexpr std::size_t kChunk = 1024;  // frames per pass

  ChannelForm<L> form_;
  const Kernel kernel_;
  const std::size_t channels_;
  const std::size_t groups_;
  std::vector<double> weights_;  // per lane, zero where no channel
  std::vector<ChannelHistory<L>> history_;
  std::vector<float> padded_;  // a chunk in whole groups, when the frame needs it
  std::vector<double> sums_;
};

template <std::size_t L>
std::unique_ptr<WeightedEnergy::Filter> make(const KWeighting& k,
                                             const std::vector<double>& weights,
                                             typename AcrossChannels<L>::Kernel kernel) {
  return std::make_unique<AcrossChannels<L>>(k, weights, kernel);
}

}  // namespace

// The narrowest vectors that hold every channel, up to the instruction set's widest.
std::unique_ptr<WeightedEnergy::Filter> acrossChannelsFilter(const KWeighting& k,
                                                             const std::vector<double>& weights,
                                                             InstructionSet instructions) {
  const std::size_t channels = weights.size();
#if defined(__x86_64__) || defined(__i386__)
  switch (instructions) {
    case InstructionSet::Avx512:
      if (channels <= 2) return make<2>(k, weights, acrossChannelsAvx512x2);
      if (channels <= 4) return make<4>(k, weights, acrossChannelsAvx512x4);
      return make<8>(k, weights, acrossChannelsAvx512x8);
    case InstructionSet::Avx2:
      if (channels <= 2) return make<2>(k, weights, acrossChannelsAvx2x2);
      return make<4>(k, weights, acrossChannelsAvx2x4);
    case InstructionSet::Portable: break;
  }
#else
  (void)instructions;
  (void)channels;
#endif
  return make<2>(k, weights, acrossChannelsPortable2);
}

}  // namespace meter
