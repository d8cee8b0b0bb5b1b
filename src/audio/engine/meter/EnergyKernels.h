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

// Energies are kept as float: a larger one (samples beyond about 1e19) is kept as the
// largest float rather than turning infinite.
constexpr double kLargestEnergy = 3.4028234663852886e38;

// --- Across time ---------------------------------------------------------------------

// KWeightingBlock<N> as vectors of the instruction set's width W (wider ones the compiler
// would split badly): each column of N outputs is N / W vectors, each column of the four
// state values 4 / S vectors of S = min(W, 4) lanes.
template <std::size_t N, std::size_t W>
struct TimeForm {
  static constexpr std::size_t kOutputVectors = N / W;
  static constexpr std::size_t kStateLanes = W < 4 ? W : 4;
  static constexpr std::size_t kStateVectors = 4 / kStateLanes;
  using Out = Doubles<W>;
  using StatePart = Doubles<kStateLanes>;

  Out inputToOutput[N][kOutputVectors];
  Out stateToOutput[4][kOutputVectors];
  StatePart inputToState[N][kStateVectors];
  StatePart stateToState[4][kStateVectors];
};

template <std::size_t N, std::size_t W>
void fillTimeForm(TimeForm<N, W>& form, const KWeightingBlock<N>& block) {
  using Form = TimeForm<N, W>;
  for (std::size_t i = 0; i < N; ++i) {
    std::memcpy(form.inputToOutput[i], block.inputToOutput[i].data(), N * sizeof(double));
    std::memcpy(form.inputToState[i], block.inputToState[i].data(), 4 * sizeof(double));
  }
  for (std::size_t k = 0; k < 4; ++k) {
    std::memcpy(form.stateToOutput[k], block.stateToOutput[k].data(), N * sizeof(double));
    std::memcpy(form.stateToState[k], block.stateToState[k].data(), 4 * sizeof(double));
  }
  static_assert(sizeof(typename Form::Out) * Form::kOutputVectors == N * sizeof(double));
}

// One or two channels of interleaved frames at once, so that their filters' chains overlap.
// With more channels the energies run through `partial` from one call to the next.
struct TimeJob {
  const float* frames;  // interleaved, blocks * N frames
  std::size_t stride;   // samples per frame
  std::size_t channels[2];
  double weights[2];
  double* states[2];  // four each, advanced by the blocks
  std::size_t blocks;
  double* partial;  // blocks * N sums of earlier channels: read unless first, else written
  float* energies;  // blocks * N, written when last
  bool first;
  bool last;
};

template <std::size_t N, std::size_t W, std::size_t Channels>
[[gnu::always_inline]] inline void filterAcrossTime(const TimeForm<N, W>& form,
                                                    const TimeJob& job) {
  using Form = TimeForm<N, W>;
  using Out = typename Form::Out;
  using StatePart = typename Form::StatePart;
  constexpr std::size_t kOut = Form::kOutputVectors;
  constexpr std::size_t kParts = Form::kStateVectors;
  constexpr std::size_t kLanes = Form::kStateLanes;
  const Out largest = Out{} + kLargestEnergy;
  StatePart state[Channels][kParts];
#pragma GCC unroll 2
  for (std::size_t c = 0; c < Channels; ++c) {
    std::memcpy(state[c], job.states[c], 4 * sizeof(double));
  }
  for (std::size_t b = 0; b < job.blocks; ++b) {
    Out energy[kOut] = {};
    if (!job.first) std::memcpy(energy, job.partial + b * N, sizeof energy);
    // The input's share first, in two sums to halve the chain; the state's share last, since
    // only it waits on the previous block. The channels go side by side through each
    // coefficient, which is then loaded once for both: the loads, not the multiply-adds,
    // were what a block waited on.
    Out y[Channels][2][kOut] = {};
    StatePart next[Channels][2][kParts] = {};
    const float* x = job.frames + b * N * job.stride;
#pragma GCC unroll 16
    for (std::size_t i = 0; i < N; ++i) {
      double xi[Channels];
#pragma GCC unroll 2
      for (std::size_t c = 0; c < Channels; ++c) xi[c] = x[i * job.stride + job.channels[c]];
      // Input i reaches no output before it: the vectors of those outputs are zeros, and
      // leaving them out changes no sum.
      for (std::size_t v = i / W; v < kOut; ++v) {
        const Out coefficient = form.inputToOutput[i][v];
#pragma GCC unroll 2
        for (std::size_t c = 0; c < Channels; ++c) y[c][i % 2][v] += xi[c] * coefficient;
      }
      for (std::size_t v = 0; v < kParts; ++v) {
        const StatePart coefficient = form.inputToState[i][v];
#pragma GCC unroll 2
        for (std::size_t c = 0; c < Channels; ++c) next[c][i % 2][v] += xi[c] * coefficient;
      }
    }
#pragma GCC unroll 2
    for (std::size_t c = 0; c < Channels; ++c) {
      double s[4];
      for (std::size_t k = 0; k < 4; ++k) s[k] = state[c][k / kLanes][k % kLanes];
      for (std::size_t v = 0; v < kParts; ++v) {
        state[c][v] = (next[c][0][v] + next[c][1][v]) +
                      ((s[0] * form.stateToState[0][v] + s[1] * form.stateToState[1][v]) +
                       (s[2] * form.stateToState[2][v] + s[3] * form.stateToState[3][v]));
      }
      for (std::size_t v = 0; v < kOut; ++v) {
        const Out out = (y[c][0][v] + y[c][1][v]) +
                        ((s[0] * form.stateToOutput[0][v] + s[1] * form.stateToOutput[1][v]) +
                         (s[2] * form.stateToOutput[2][v] + s[3] * form.stateToOutput[3][v]));
        energy[v] += job.weights[c] * (out * out);
      }
    }
    if (!job.last) {
      std::memcpy(job.partial + b * N, energy, sizeof energy);
      continue;
    }
    for (std::size_t v = 0; v < kOut; ++v) {
      const Out kept = energy[v] < largest ? energy[v] : largest;
      const Floats<W> out = __builtin_convertvector(kept, Floats<W>);
      std::memcpy(job.energies + b * N + v * W, &out, sizeof out);
    }
  }
#pragma GCC unroll 2
  for (std::size_t c = 0; c < Channels; ++c) {
    std::memcpy(job.states[c], state[c], 4 * sizeof(double));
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
[[gnu::always_inline]] inline double sumLanes(const Doubles<L>& v) {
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

// Frames per block of the across-time form, and the instruction sets' vector widths in
// doubles.
constexpr std::size_t kTimeBlock = 8;
constexpr std::size_t kPortableWidth = 2;
constexpr std::size_t kAvx2Width = 4;
constexpr std::size_t kAvx512Width = 8;
constexpr std::size_t kMaxGroups = 4;  // vectors of channels per pass across channels

// channels: 1 or 2
void acrossTimePortable(const TimeForm<kTimeBlock, kPortableWidth>& form, const TimeJob& job,
                        std::size_t channels);
void acrossTimeAvx2(const TimeForm<kTimeBlock, kAvx2Width>& form, const TimeJob& job,
                    std::size_t channels);
void acrossTimeAvx512(const TimeForm<kTimeBlock, kAvx512Width>& form, const TimeJob& job,
                      std::size_t channels);

// groups: 1..kMaxGroups
void acrossChannelsPortable2(const ChannelForm<2>& form, const ChannelJob& job, std::size_t groups);
void acrossChannelsAvx2x2(const ChannelForm<2>& form, const ChannelJob& job, std::size_t groups);
void acrossChannelsAvx2x4(const ChannelForm<4>& form, const ChannelJob& job, std::size_t groups);
void acrossChannelsAvx512x2(const ChannelForm<2>& form, const ChannelJob& job, std::size_t groups);
void acrossChannelsAvx512x4(const ChannelForm<4>& form, const ChannelJob& job, std::size_t groups);
void acrossChannelsAvx512x8(const ChannelForm<8>& form, const ChannelJob& job, std::size_t groups);

}  // namespace meter::kernels
