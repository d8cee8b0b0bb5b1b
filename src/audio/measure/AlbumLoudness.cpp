#include "AlbumLoudness.h"

#include <algorithm>
#include <cmath>

namespace measure {

namespace {

// The bins of a and b summed, sorted by index as both are.
std::vector<BASS_LOUDNESS_BIN> summed(const std::vector<BASS_LOUDNESS_BIN>& a,
                                      const std::vector<BASS_LOUDNESS_BIN>& b) {
  std::vector<BASS_LOUDNESS_BIN> sum;
  sum.reserve(a.size() + b.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].index < b[j].index)) {
      sum.push_back(a[i++]);
    } else if (i == a.size() || b[j].index < a[i].index) {
      sum.push_back(b[j++]);
    } else {
      sum.push_back({a[i].index, a[i].count + b[j].count, a[i].energy + b[j].energy});
      ++i;
      ++j;
    }
  }
  return sum;
}

std::optional<float> levelOf(const std::vector<BASS_LOUDNESS_BIN>& bins, DWORD mode) {
  float level = 0.0f;
  if (!BASS_Loudness_GetHistogramLevel(bins.data(), static_cast<DWORD>(bins.size()), mode,
                                       &level)) {
    return std::nullopt;
  }
  return level;
}

}  // namespace

void AlbumLoudness::add(const GatingHistograms& track, float samplePeak, float truePeak) {
  blocks_ = summed(blocks_, track.blocks);
  shortTerm_ = summed(shortTerm_, track.shortTerm);
  samplePeak_ = std::max(samplePeak_, samplePeak);
  truePeak_ = std::max(truePeak_, truePeak);
  ++tracks_;
}

std::optional<float> AlbumLoudness::integrated() const {
  return levelOf(blocks_, BASS_LOUDNESS_GET_INTEGRATED);
}

std::optional<float> AlbumLoudness::range() const {
  const auto ratio = levelOf(shortTerm_, BASS_LOUDNESS_GET_RANGE);
  if (!ratio) return std::nullopt;
  return 20.0f * std::log10(*ratio);
}

}  // namespace measure
