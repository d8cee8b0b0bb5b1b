// What the meter's tests read off a meter after feeding it a signal.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "audio/engine/meter/Bs1770Meter.h"

namespace meter_test {

using meter::Bs1770Meter;

inline const std::vector<double> kStereo = {1.0, 1.0};
inline const std::vector<double> kFiveOne = {1.0, 1.0, 1.0, 0.0, 1.41, 1.41};

struct Results {
  double integrated, range, maxMomentary, maxShortTerm;
  std::vector<double> windows;
  std::vector<float> momentary, shortTerm;
};

// Everything a meter answers, read once its frames are in.
inline Results resultsOf(const Bs1770Meter& m) {
  Results r{m.integrated(), m.range(), m.maxMomentary(), m.maxShortTerm(), {}, {}, {}};
  for (const unsigned ms : {1u, 13u, 400u, 2500u, 3000u}) r.windows.push_back(m.window(ms));
  r.momentary.assign(m.momentaryHistory().begin(), m.momentaryHistory().end());
  r.shortTerm.assign(m.shortTermHistory().begin(), m.shortTermHistory().end());
  return r;
}

// Feeds the signal in reads of readFrames frames, then reads the results.
inline Results measure(Bs1770Meter& m, const std::vector<float>& signal, std::size_t channels,
                       std::size_t readFrames) {
  const std::size_t frames = signal.size() / channels;
  for (std::size_t at = 0; at < frames; at += readFrames) {
    m.addFrames(signal.data() + at * channels, std::min(readFrames, frames - at));
  }
  return resultsOf(m);
}

}  // namespace meter_test
