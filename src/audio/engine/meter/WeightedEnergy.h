// Each frame's K-weighted energy, summed over the channels with their weights: the costly
// step of the loudness meter, vectorised for the processor it runs on.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "InstructionSet.h"

namespace meter {

// How the recursive filters fill the vector lanes: one channel per lane a sample at a time,
// or several consecutive samples of one channel per vector (the filters' block form).
enum class FilterLayout { AcrossChannels, AcrossTime };

struct Vectorisation {
  InstructionSet instructions = InstructionSet::Portable;
  FilterLayout layout = FilterLayout::AcrossTime;
};

// The widest instruction set this processor runs, in the layout bench/meter measured faster
// for frames of `channels` samples, `weightedChannels` of them of non-zero weight.
Vectorisation fastestVectorisation(std::size_t channels, std::size_t weightedChannels);

// Every vectorisation this processor can run, portable first: for the tests and the
// benchmark, which measure each against the others.
std::vector<Vectorisation> runnableVectorisations();

// For the benchmark's output, e.g. "AVX-512 across time".
std::string describe(Vectorisation how);

// One thread at a time.
class WeightedEnergy {
 public:
  // sampleRate in Hz (the filters are derived for it); weights one per channel of a frame,
  // finite and not negative (0 leaves a channel out). how must be one canRun() allows.
  // Throws std::bad_alloc when out of memory.
  WeightedEnergy(double sampleRate, const std::vector<double>& weights, Vectorisation how);
  ~WeightedEnergy();
  WeightedEnergy(const WeightedEnergy&) = delete;
  WeightedEnergy& operator=(const WeightedEnergy&) = delete;
  // Moves the filters and their state (a part's meter handing them on).
  WeightedEnergy(WeightedEnergy&&) noexcept;
  WeightedEnergy& operator=(WeightedEnergy&&) noexcept;

  // frames: frameCount interleaved frames, finite, full scale 1.0. energies receives one
  // value per frame: the sum over channels of weight * (K-weighted sample)^2. A frame's
  // value is the same however the frames were split between calls.
  void process(const float* frames, std::size_t frameCount, float* energies);

  // Bytes held on the heap, for the meter's report.
  std::size_t memoryBytes() const;

  class Filter;

 private:
  std::unique_ptr<Filter> filter_;
};

}  // namespace meter
