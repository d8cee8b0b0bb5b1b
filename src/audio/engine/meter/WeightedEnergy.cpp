#include "WeightedEnergy.h"

#include <stdexcept>

#include "EnergyFilters.h"
#include "EnergyKernels.h"
#include "KWeighting.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define VELLACOR_METER_X86 1
#else
#define VELLACOR_METER_X86 0
#endif

namespace meter {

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
    width = kernels::kAvx512Width;
  } else if (canRun(InstructionSet::Avx2)) {
    how.instructions = InstructionSet::Avx2;
    width = kernels::kAvx2Width;
  }
  const bool wholeVectors = width != 0 && weightedChannels >= 6 && channels % width == 0;
  how.layout = width == 0 || wholeVectors ? FilterLayout::AcrossChannels : FilterLayout::AcrossTime;
  return how;
}

std::vector<Vectorisation> runnableVectorisations() {
  std::vector<Vectorisation> all;
  for (const auto instructions :
       {InstructionSet::Portable, InstructionSet::Avx2, InstructionSet::Avx512}) {
    if (!canRun(instructions)) continue;
    for (const auto layout : {FilterLayout::AcrossChannels, FilterLayout::AcrossTime}) {
      all.push_back({instructions, layout});
    }
  }
  return all;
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
  const KWeighting k = kWeightingFor(sampleRate);
  filter_ = how.layout == FilterLayout::AcrossTime
                ? acrossTimeFilter(k, weights, how.instructions)
                : acrossChannelsFilter(k, weights, how.instructions);
}

WeightedEnergy::~WeightedEnergy() = default;
WeightedEnergy::WeightedEnergy(WeightedEnergy&&) noexcept = default;
WeightedEnergy& WeightedEnergy::operator=(WeightedEnergy&&) noexcept = default;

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
