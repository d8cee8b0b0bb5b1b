// The inner loops of the K-weighted energy, written once with the compiler's vector types
// and built for each instruction set (EnergyKernels.cpp). Two ways to vectorise a recursive
// filter: across channels (one channel per lane, a sample at a time) and across time (the
// block form: several consecutive outputs of one channel per vector).
#pragma once

#include <cstddef>
#include <cstring>

#include "KWeighting.h"

namespace meter::kernels {

// (An alias template would lose the vector attribute; a member typedef keeps it.) The
// alignment is stated: left to the compiler it follows the instruction set of the code at
// hand, so a structure laid out by portable code would be misaligned for AVX-512 code.
template <typename T, std::size_t N>
struct VectorOf {
  typedef T type __attribute__((vector_size(N * sizeof(T)), aligned(N * sizeof(T))));
};
template <std::size_t N>
using Doubles = typename VectorOf<double, N>::type;
template <std::size_t N>
using Floats = typename VectorOf<float, N>::type;
using State = Doubles<4>;

// Energies are kept as float: a larger one (samples beyond about 1e19) is kept as the
// largest float rather than turning infinite.
constexpr double kLargestEnergy = 3.4028234663852886e38;

// --- Across time ---------------------------------------------------------------------

// KWeightingBlock<N> as vectors.
template <std::size_t N>
struct TimeForm {
  Doubles<N> inputToOutput[N];
  Doubles<N> stateToOutput[4];
  State inputToState[N];
  State stateToState[4];
};

template <std::size_t N>
void fillTimeForm(TimeForm<N>& form, const KWeightingBlock<N>& block) {
  for (std::size_t i = 0; i < N; ++i) {
    std::memcpy(&form.inputToOutput[i], block.inputToOutput[i].data(), sizeof(Doubles<N>));
    std::memcpy(&form.inputToState[i], block.inputToState[i].data(), sizeof(State));
  }
  for (std::size_t k = 0; k < 4; ++k) {
    std::memcpy(&form.stateToOutput[k], block.stateToOutput[k].data(), sizeof(Doubles<N>));
    std::memcpy(&form.stateToState[k], block.stateToState[k].data(), sizeof(State));
  }
}

struct TimeJob {
  const float* frames;          // interleaved, blocks * N frames
  std::size_t stride;           // samples per frame
  const std::size_t* channels;  // the weighted channels' places in a frame
  const double* weights;        // their weights
  std::size_t weightedChannels;
  double* states;  // four per weighted channel, advanced by the blocks
  std::size_t blocks;
  float* energies;  // one per frame
};

template <std::size_t N>
[[gnu::always_inline]] inline void filterAcrossTime(const TimeForm<N>& form, const TimeJob& job) {
  using Block = Doubles<N>;
  for (std::size_t b = 0; b < job.blocks; ++b) {
    const float* block = job.frames + b * N * job.stride;
    Block energy = {};
    for (std::size_t w = 0; w < job.weightedChannels; ++w) {
      const float* x = block + job.channels[w];
      double* stateAt = job.states + 4 * w;
      // The input's share first; the state's share last, since only it waits on the
      // previous block.
      double xi = x[0];
      Block y = xi * form.inputToOutput[0];
      State next = xi * form.inputToState[0];
      for (std::size_t i = 1; i < N; ++i) {
        xi = x[i * job.stride];
        y += xi * form.inputToOutput[i];
        next += xi * form.inputToState[i];
      }
      State s;
      std::memcpy(&s, stateAt, sizeof s);
      y += s[0] * form.stateToOutput[0] + s[1] * form.stateToOutput[1];
      y += s[2] * form.stateToOutput[2] + s[3] * form.stateToOutput[3];
      next += s[0] * form.stateToState[0] + s[1] * form.stateToState[1];
      next += s[2] * form.stateToState[2] + s[3] * form.stateToState[3];
      std::memcpy(stateAt, &next, sizeof next);
      energy += job.weights[w] * (y * y);
    }
    const Block largest = Block{} + kLargestEnergy;
    energy = energy < largest ? energy : largest;
    const Floats<N> out = __builtin_convertvector(energy, Floats<N>);
    std::memcpy(job.energies + b * N, &out, sizeof out);
  }
}

// --- Across channels -------------------------------------------------------------------

// Each stage in direct form I: only the last multiply-add of a sample waits on the
// previous sample's output.
template <std::size_t L>
struct ChannelForm {
  Doubles<L> shelf[5];  // b0 b1 b2 a1 a2, the same in every lane
  Doubles<L> highPass[5];
};

template <std::size_t L>
void fillChannelForm(ChannelForm<L>& form, const KWeighting& k) {
  const double shelf[5] = {k.shelf.b0, k.shelf.b1, k.shelf.b2, k.shelf.a1, k.shelf.a2};
  const double highPass[5] = {k.highPass.b0, k.highPass.b1, k.highPass.b2, k.highPass.a1,
                              k.highPass.a2};
  for (std::size_t i = 0; i < 5; ++i) {
    for (std::size_t lane = 0; lane < L; ++lane) {
      form.shelf[i][lane] = shelf[i];
      form.highPass[i][lane] = highPass[i];
    }
  }
}

// Per group of L channels: the last two inputs, shelf outputs and outputs.
template <std::size_t L>
struct ChannelHistory {
  Doubles<L> x1, x2, u1, u2, y1, y2;
};

struct ChannelJob {
  const float* frames;  // G * L samples per frame used, stride apart
  std::size_t stride;
  std::size_t frameCount;
  const double* weights;  // G * L, zero in lanes without a channel
  void* history;          // ChannelHistory<L>[G]
  double* energies;       // one per frame; added to when accumulate
  bool accumulate;
};

template <std::size_t L>
[[gnu::always_inline]] inline double sumLanes(Doubles<L> v) {
  if constexpr (L == 1) {
    return v[0];
  } else {
    constexpr std::size_t H = L / 2;
    Doubles<H> low, high;
    std::memcpy(&low, &v, sizeof low);
    std::memcpy(&high, reinterpret_cast<const char*>(&v) + sizeof low, sizeof high);
    return sumLanes<H>(low + high);
  }
}

template <std::size_t L, std::size_t G>
[[gnu::always_inline]] inline void filterAcrossChannels(const ChannelForm<L>& form,
                                                        const ChannelJob& job) {
  using Lanes = Doubles<L>;
  auto* stored = static_cast<ChannelHistory<L>*>(job.history);
  ChannelHistory<L> h[G];
  Lanes weight[G];
  for (std::size_t g = 0; g < G; ++g) {
    h[g] = stored[g];
    std::memcpy(&weight[g], job.weights + g * L, sizeof(Lanes));
  }
  const Lanes* s = form.shelf;
  const Lanes* r = form.highPass;
  for (std::size_t f = 0; f < job.frameCount; ++f) {
    const float* frame = job.frames + f * job.stride;
    Lanes energy = {};
    for (std::size_t g = 0; g < G; ++g) {
      Floats<L> in;
      std::memcpy(&in, frame + g * L, sizeof in);
      const Lanes x = __builtin_convertvector(in, Lanes);
      const Lanes u = s[0] * x + s[1] * h[g].x1 + s[2] * h[g].x2 - s[4] * h[g].u2 - s[3] * h[g].u1;
      const Lanes y = r[0] * u + r[1] * h[g].u1 + r[2] * h[g].u2 - r[4] * h[g].y2 - r[3] * h[g].y1;
      h[g].x2 = h[g].x1;
      h[g].x1 = x;
      h[g].u2 = h[g].u1;
      h[g].u1 = u;
      h[g].y2 = h[g].y1;
      h[g].y1 = y;
      energy += weight[g] * (y * y);
    }
    const double sum = sumLanes<L>(energy);
    job.energies[f] = job.accumulate ? job.energies[f] + sum : sum;
  }
  for (std::size_t g = 0; g < G; ++g) stored[g] = h[g];
}

// --- Entry points, one per instruction set (defined where the processor has it) ---------

// Block lengths of the across-time form and lane counts of the across-channel form.
constexpr std::size_t kPortableBlock = 4;
constexpr std::size_t kWideBlock = 8;
constexpr std::size_t kMaxGroups = 4;

void acrossTimePortable(const TimeForm<kPortableBlock>& form, const TimeJob& job);
void acrossTimeAvx2(const TimeForm<kWideBlock>& form, const TimeJob& job);
void acrossTimeAvx512(const TimeForm<kWideBlock>& form, const TimeJob& job);

// groups: 1..kMaxGroups
void acrossChannelsPortable2(const ChannelForm<2>& form, const ChannelJob& job, std::size_t groups);
void acrossChannelsAvx2x2(const ChannelForm<2>& form, const ChannelJob& job, std::size_t groups);
void acrossChannelsAvx2x4(const ChannelForm<4>& form, const ChannelJob& job, std::size_t groups);
void acrossChannelsAvx512x2(const ChannelForm<2>& form, const ChannelJob& job, std::size_t groups);
void acrossChannelsAvx512x4(const ChannelForm<4>& form, const ChannelJob& job, std::size_t groups);
void acrossChannelsAvx512x8(const ChannelForm<8>& form, const ChannelJob& job, std::size_t groups);

}  // namespace meter::kernels
