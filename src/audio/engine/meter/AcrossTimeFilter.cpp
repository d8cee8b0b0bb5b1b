#include <algorithm>
#include <array>

#include "EnergyFilters.h"
#include "EnergyKernels.h"

namespace meter {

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

}  // namespace

std::unique_ptr<WeightedEnergy::Filter> acrossTimeFilter(const KWeighting& k,
                                                         const std::vector<double>& weights,
                                                         InstructionSet instructions) {
#if defined(__x86_64__) || defined(__i386__)
  switch (instructions) {
    case InstructionSet::Avx512:
      return std::make_unique<AcrossTime<kTimeBlock, kAvx512Width>>(k, weights, acrossTimeAvx512);
    case InstructionSet::Avx2:
      return std::make_unique<AcrossTime<kTimeBlock, kAvx2Width>>(k, weights, acrossTimeAvx2);
    case InstructionSet::Portable: break;
  }
#else
  (void)instructions;
#endif
  return std::make_unique<AcrossTime<kTimeBlock, kPortableWidth>>(k, weights, acrossTimePortable);
}

}  // namespace meter
