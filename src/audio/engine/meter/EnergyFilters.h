// The two ways WeightedEnergy fills vector lanes, behind one interface: across time
// (AcrossTimeFilter.cpp) and across channels (AcrossChannelsFilter.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "KWeighting.h"
#include "WeightedEnergy.h"

namespace meter {

class WeightedEnergy::Filter {
 public:
  virtual ~Filter() = default;
  // As WeightedEnergy::process.
  virtual void process(const float* frames, std::size_t frameCount, float* energies) = 0;
  virtual std::size_t memoryBytes() const = 0;
};

// instructions must be one the processor runs.
std::unique_ptr<WeightedEnergy::Filter> acrossTimeFilter(const KWeighting& k,
                                                         const std::vector<double>& weights,
                                                         InstructionSet instructions);
std::unique_ptr<WeightedEnergy::Filter> acrossChannelsFilter(const KWeighting& k,
                                                             const std::vector<double>& weights,
                                                             InstructionSet instructions);

}  // namespace meter
