// The kernels of EnergyKernels.h built for each instruction set. Only these functions carry
// the wider instruction sets (by attribute, so nothing the linker may share between them is
// built for a processor it might not run on); WeightedEnergy picks one at run time.
#include "EnergyKernels.h"

namespace meter::kernels {

namespace {

// Turns the run-time group count into a template argument, so the loops over groups in
// filterAcrossChannels have a fixed length. Forced inlining lets the body take on the instruction
// set of the entry point that calls it.
template <std::size_t L>
[[gnu::always_inline]] inline void acrossChannelsGroups(const ChannelForm<L>& form,
                                                        const ChannelJob& job, std::size_t groups) {
  switch (groups) {
    case 1: filterAcrossChannels<L, 1>(form, job); break;
    case 2: filterAcrossChannels<L, 2>(form, job); break;
    case 3: filterAcrossChannels<L, 3>(form, job); break;
    // Four groups, and also whatever falls outside 1 to 3: a count of 0 would still read 4 * L
    // samples a frame, four histories and 4 * L weights, so callers keep to 1..kMaxGroups.
    default: filterAcrossChannels<L, 4>(form, job); break;
  }
}

template <std::size_t W>
[[gnu::always_inline]] inline void acrossTimeChannels(const TimeForm<kTimeBlock, W>& form,
                                                      const TimeJob& job, std::size_t channels) {
  // AcrossTime::runChunk sends channels in pairs and an odd one alone: five weighted channels come
  // as 2, 2, 1. With one, the second entries of the job's arrays are not read.
  if (channels == 2) {
    filterAcrossTime<kTimeBlock, W, 2>(form, job);
  } else {
    filterAcrossTime<kTimeBlock, W, 1>(form, job);
  }
}

}  // namespace

void acrossTimePortable(const TimeForm<kTimeBlock, kPortableWidth>& form, const TimeJob& job,
                        std::size_t channels) {
  acrossTimeChannels(form, job, channels);
}

void acrossChannelsPortable2(const ChannelForm<2>& form, const ChannelJob& job,
                             std::size_t groups) {
  acrossChannelsGroups(form, job, groups);
}

#if defined(__x86_64__) || defined(__i386__)

// With fma the compiler may fuse a multiply and an add into one rounding, so results can differ in
// the last bits from the portable build.
#define VELLACOR_AVX2 __attribute__((target("avx2,fma")))
// avx512vl brings the AVX-512 instructions to 128- and 256-bit vectors, which the two- and
// four-lane forms use.
#define VELLACOR_AVX512 __attribute__((target("avx512f,avx512vl,avx512dq,avx2,fma")))

VELLACOR_AVX2 void acrossTimeAvx2(const TimeForm<kTimeBlock, kAvx2Width>& form, const TimeJob& job,
                                  std::size_t channels) {
  acrossTimeChannels(form, job, channels);
}

// A block's eight outputs fill one vector here, while the four state values stay in a 256-bit one.
VELLACOR_AVX512 void acrossTimeAvx512(const TimeForm<kTimeBlock, kAvx512Width>& form,
                                      const TimeJob& job, std::size_t channels) {
  acrossTimeChannels(form, job, channels);
}

VELLACOR_AVX2 void acrossChannelsAvx2x2(const ChannelForm<2>& form, const ChannelJob& job,
                                        std::size_t groups) {
  acrossChannelsGroups(form, job, groups);
}

VELLACOR_AVX2 void acrossChannelsAvx2x4(const ChannelForm<4>& form, const ChannelJob& job,
                                        std::size_t groups) {
  acrossChannelsGroups(form, job, groups);
}

VELLACOR_AVX512 void acrossChannelsAvx512x2(const ChannelForm<2>& form, const ChannelJob& job,
                                            std::size_t groups) {
  acrossChannelsGroups(form, job, groups);
}

VELLACOR_AVX512 void acrossChannelsAvx512x4(const ChannelForm<4>& form, const ChannelJob& job,
                                            std::size_t groups) {
  acrossChannelsGroups(form, job, groups);
}

// Each group loads eight floats from the frame's start whatever the stride: with six-sample
// frames, two floats past the last frame must be readable too.
VELLACOR_AVX512 void acrossChannelsAvx512x8(const ChannelForm<8>& form, const ChannelJob& job,
                                            std::size_t groups) {
  acrossChannelsGroups(form, job, groups);
}

#endif

}  // namespace meter::kernels
