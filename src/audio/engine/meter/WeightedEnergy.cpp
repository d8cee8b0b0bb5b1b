#include "WeightedEnergy.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "EnergyKernels.h"
#include "KWeighting.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define VELLACOR_METER_X86 1
#else
#define VELLACOR_METER_X86 0
#endif

namespace meter {

class WeightedEnergy::Filter {
 public:
  virtual ~Filter() = default;
  virtual void process(const float* frames, std::size_t frameCount, float* energies) = 0;
  virtual std::size_t memoryBytes() const = 0;
};

namespace {

using namespace kernels;

// The block form: the filters run on whole blocks of N frames counted from the first frame,
// so the outputs do not depend on how the input was split. A block the input leaves
// unfinished is filtered as far as it goes (later inputs do not reach earlier outputs) and
// kept, to be filtered again whole once its frames have come.
template <std::size_t N, std::size_t W>
class AcrossTime final : public WeightedEnergy::Filter {
 public:
  using Kernel = void (*)(const TimeForm<N, W>&, const TimeJob&, std::size_t channels);

  AcrossTime(const KWeighting& k, const std::vector<double>& weights, Kernel kernel)
      : kernel_(kernel), stride_(weights.size()), pending_(N * weights.size(), 0.0f) {
    fillTimeForm(form_, blockFormOf<N>(k));
    for (std::size_t c = 0; c < weights.size(); ++c) {
      if (weights[c] == 0.0) continue;
      channels_.push_back(c);
      weights_.push_back(weights[c]);
    }
    states_.assign(4 * channels_.size(), 0.0);
    scratchStates_.assign(states_.size(), 0.0);
    if (channels_.size() > 2) sums_.assign(kChunkBlocks * N, 0.0);
  }

  void process(const float* frames, std::size_t frameCount, float* energies) override {
    std::size_t done = 0;
    if (pendingFrames_ > 0) {
      const std::size_t take = std::min(N - pendingFrames_, frameCount);
      std::copy_n(frames, take * stride_, pending_.begin() + pendingFrames_ * stride_);
      done = finishPending(take, energies);
      if (pendingFrames_ > 0) return;
    }
    const std::size_t blocks = (frameCount - done) / N;
    run(frames + done * stride_, blocks, states_.data(), energies + done);
    done += blocks * N;
    const std::size_t rest = frameCount - done;
    if (rest == 0) return;
    std::copy_n(frames + done * stride_, rest * stride_, pending_.begin());
    std::fill(pending_.begin() + rest * stride_, pending_.end(), 0.0f);
    pendingFrames_ = 0;
    finishPending(rest, energies + done);
  }

  std::size_t memoryBytes() const override {
    return sizeof *this +
           (states_.capacity() + scratchStates_.capacity() + weights_.capacity() +
            sums_.capacity()) *
               sizeof(double) +
           channels_.capacity() * sizeof(std::size_t) + pending_.capacity() * sizeof(float);
  }

 private:
  static constexpr std::size_t kChunkBlocks = 64;

  // The pending block has taken `added` more frames; writes their energies to out and
  // returns added.
  std::size_t finishPending(std::size_t added, float* out) {
    std::array<float, N> blockEnergies{};
    const std::size_t from = pendingFrames_;
    if (from + added == N) {
      run(pending_.data(), 1, states_.data(), blockEnergies.data());
      pendingFrames_ = 0;
    } else {
      // States untouched: the block is filtered again when its frames are complete.
      scratchStates_ = states_;
      run(pending_.data(), 1, scratchStates_.data(), blockEnergies.data());
      pendingFrames_ = from + added;
    }
    std::copy_n(blockEnergies.begin() + from, added, out);
    return added;
  }

  void run(const float* frames, std::size_t blocks, double* states, float* energies) {
    for (std::size_t first = 0; first < blocks; first += kChunkBlocks) {
      const std::size_t count = std::min(kChunkBlocks, blocks - first);
      runChunk(frames + first * N * stride_, count, states, energies + first * N);
    }
  }

  void runChunk(const float* frames, std::size_t blocks, double* states, float* energies) {
    const std::size_t weighted = channels_.size();
    if (weighted == 0) {
      std::fill_n(energies, blocks * N, 0.0f);
      return;
    }
    for (std::size_t w = 0; w < weighted; w += 2) {
      const std::size_t together = std::min<std::size_t>(2, weighted - w);
      TimeJob job{};
      job.frames = frames;
      job.stride = stride_;
      for (std::size_t c = 0; c < together; ++c) {
        job.channels[c] = channels_[w + c];
        job.weights[c] = weights_[w + c];
        job.states[c] = states + 4 * (w + c);
      }
      job.blocks = blocks;
      job.partial = sums_.data();
      job.energies = energies;
      job.first = w == 0;
      job.last = w + together == weighted;
      kernel_(form_, job, together);
    }
  }

  TimeForm<N, W> form_;
  const Kernel kernel_;
  const std::size_t stride_;
  std::vector<std::size_t> channels_;  // those of non-zero weight
  std::vector<double> weights_;
  std::vector<double> states_;  // four per weighted channel, at the pending block's start
  std::vector<double> scratchStates_;
  std::vector<float> pending_;  // the unfinished block's frames, zeros after them
  std::size_t pendingFrames_ = 0;
  std::vector<double> sums_;  // a chunk's energies over the channels so far, beyond two
};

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
std::unique_ptr<WeightedEnergy::Filter> acrossChannels(const KWeighting& k,
                                                       const std::vector<double>& weights,
                                                       typename AcrossChannels<L>::Kernel kernel) {
  return std::make_unique<AcrossChannels<L>>(k, weights, kernel);
}

std::unique_ptr<WeightedEnergy::Filter> makeFilter(const KWeighting& k,
                                                   const std::vector<double>& weights,
                                                   Vectorisation how) {
  const std::size_t channels = weights.size();
  const bool time = how.layout == FilterLayout::AcrossTime;
#if VELLACOR_METER_X86
  switch (how.instructions) {
    case InstructionSet::Avx512:
      if (time)
        return std::make_unique<AcrossTime<kTimeBlock, kAvx512Width>>(k, weights, acrossTimeAvx512);
      if (channels <= 2) return acrossChannels<2>(k, weights, acrossChannelsAvx512x2);
      if (channels <= 4) return acrossChannels<4>(k, weights, acrossChannelsAvx512x4);
      return acrossChannels<8>(k, weights, acrossChannelsAvx512x8);
    case InstructionSet::Avx2:
      if (time)
        return std::make_unique<AcrossTime<kTimeBlock, kAvx2Width>>(k, weights, acrossTimeAvx2);
      if (channels <= 2) return acrossChannels<2>(k, weights, acrossChannelsAvx2x2);
      return acrossChannels<4>(k, weights, acrossChannelsAvx2x4);
    case InstructionSet::Portable: break;
  }
#endif
  if (time)
    return std::make_unique<AcrossTime<kTimeBlock, kPortableWidth>>(k, weights, acrossTimePortable);
  return acrossChannels<2>(k, weights, acrossChannelsPortable2);
}

}  // namespace

bool canRun(InstructionSet instructions) {
  switch (instructions) {
    case InstructionSet::Portable: return true;
#if VELLACOR_METER_X86
    case InstructionSet::Avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case InstructionSet::Avx512:
      return canRun(InstructionSet::Avx2) && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
#endif
    default: return false;
  }
}

// From bench/meter on an AVX-512 processor (Zen 5), in ns per channel-sample: across time
// wins for one to five weighted channels (stereo 1.1 against 1.9, 5.1 1.0 against 1.5)
// and across channels once six or more fill whole vectors (7.1: 0.7 against 1.1, with AVX2
// 1.3 against 1.6). Without fused multiply-adds the block form's extra arithmetic loses
// (stereo 2.2 across channels against 5.2).
Vectorisation fastestVectorisation(std::size_t channels, std::size_t weightedChannels) {
  Vectorisation how;
  std::size_t width = 0;  // doubles per vector
  if (canRun(InstructionSet::Avx512)) {
    how.instructions = InstructionSet::Avx512;
    width = kAvx512Width;
  } else if (canRun(InstructionSet::Avx2)) {
    how.instructions = InstructionSet::Avx2;
    width = kAvx2Width;
  }
  const bool wholeVectors = width != 0 && weightedChannels >= 6 && channels % width == 0;
  how.layout = width == 0 || wholeVectors ? FilterLayout::AcrossChannels : FilterLayout::AcrossTime;
  return how;
}

std::string describe(Vectorisation how) {
  std::string name;
  switch (how.instructions) {
    case InstructionSet::Portable: name = "portable"; break;
    case InstructionSet::Avx2: name = "AVX2"; break;
    case InstructionSet::Avx512: name = "AVX-512"; break;
  }
  return name + (how.layout == FilterLayout::AcrossTime ? " across time" : " across channels");
}

WeightedEnergy::WeightedEnergy(double sampleRate, const std::vector<double>& weights,
                               Vectorisation how) {
  if (!canRun(how.instructions)) {
    throw std::invalid_argument("this processor cannot run " + describe(how));
  }
  filter_ = makeFilter(kWeightingFor(sampleRate), weights, how);
}

WeightedEnergy::~WeightedEnergy() = default;

std::size_t WeightedEnergy::memoryBytes() const { return filter_->memoryBytes(); }

void WeightedEnergy::process(const float* frames, std::size_t frameCount, float* energies) {
  if (frameCount == 0) return;
#if VELLACOR_METER_X86
  // A filter ringing out after the sound stops decays through numbers too small to be
  // normal, which would slow every operation on them a hundredfold: flush them to zero.
  const unsigned int control = _mm_getcsr();
  _mm_setcsr(control | 0x8040);  // flush to zero, denormals are zero
  filter_->process(frames, frameCount, energies);
  _mm_setcsr(control);
#else
  filter_->process(frames, frameCount, energies);
#endif
}

}  // namespace meter
