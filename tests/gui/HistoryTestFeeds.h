// Histories for the view's tests, built by hand: a staircase of known levels, a flat one, and
// a flat one with every value a verdict reads.
#pragma once

#include <limits>
#include <memory>

#include "ui/history/HistoryFeed.h"

namespace history_test {

constexpr float kSilence = -std::numeric_limits<float>::infinity();

// 30 s in three 10 s steps of -30, -20 and -10 LUFS, 100 ms entries. The momentary level
// follows a step 0.4 s late and the short-term level 3 s late (their windows' lengths); the
// first 0.3 s are silence. Integrated -17 LUFS, range band -28.5 .. -11.5 LUFS, both maxima
// -10 LUFS, true peak -1 dB (PLR 16 dB).
inline std::shared_ptr<history::HistoryFeed> Staircase() {
  auto feed = std::make_shared<history::HistoryFeed>();
  const auto stepLevel = [](double seconds) {
    return seconds < 10.0 ? -30.0f : seconds < 20.0 ? -20.0f : -10.0f;
  };
  for (int i = 0; i < 300; ++i) {
    const double end = (i + 1) * 0.1;
    feed->momentary.push_back(i < 3 ? kSilence : stepLevel(end - 0.4));
    feed->shortTerm.push_back(i < 3 ? kSilence : stepLevel(end - 3.0));
  }
  feed->lengthSeconds = 30.0;
  feed->integrated = -17.0f;
  feed->range = history::LevelBand{-28.5f, -11.5f};
  feed->maxMomentary = -10.0f;
  feed->maxShortTerm = -10.0f;
  feed->truePeakDb = -1.0f;
  feed->fileName = "/music/staircase.wav";
  return feed;
}

// 30 s at a steady level, nothing else known.
inline std::shared_ptr<history::HistoryFeed> Flat(float lufs) {
  auto feed = std::make_shared<history::HistoryFeed>();
  feed->momentary.assign(300, lufs);
  feed->shortTerm.assign(300, lufs);
  feed->lengthSeconds = 30.0;
  return feed;
}

// 30 s at a steady lufs as a load fills it in: the integrated level and both maxima lufs, a
// range of 0 LU, the true peak truePeak and the sample peak 0.5 dB under it, 30 s measured.
inline std::shared_ptr<history::HistoryFeed> Measured(float lufs, float truePeak) {
  auto feed = Flat(lufs);
  feed->integrated = lufs;
  feed->maxMomentary = lufs;
  feed->maxShortTerm = lufs;
  feed->range = history::LevelBand{lufs, lufs};
  feed->loudnessRangeLu = 0.0f;
  feed->truePeakDb = truePeak;
  feed->samplePeakDb = truePeak - 0.5f;
  feed->measuredSeconds = 30.0;
  feed->fileName = "/music/measured.wav";
  return feed;
}

}  // namespace history_test
