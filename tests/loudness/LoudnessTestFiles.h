// Small helpers shared by the loudness tests: open a file as the window does, read it all.
#pragma once

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "StreamFixtures.h"
#include "audio/BASS.h"
#include "audio/BASSloud.h"

namespace loudness_test {

using fixtures::kDecodeFloat;
constexpr DWORD kEverything =
    BASS_LOUDNESS_INTEGRATED | BASS_LOUDNESS_RANGE | BASS_LOUDNESS_PEAK | BASS_LOUDNESS_TRUEPEAK;
constexpr DWORD kShortTerm = BASS_LOUDNESS_GET_WINDOW(BASS_LOUDNESS_SHORTTERM_MS);
constexpr DWORD kMomentary = BASS_LOUDNESS_GET_WINDOW(BASS_LOUDNESS_MOMENTARY_MS);

// Reads to the end in the window's 80004-byte pieces.
inline void readToEnd(DWORD channel) {
  std::vector<char> buffer(80004);
  while (BASS_ChannelGetData(channel, buffer.data(), 80004) != static_cast<DWORD>(-1)) {
  }
}

// The level of mode, or NaN when the query fails (a NaN from the add-on itself is a fault the
// tests look for separately).
inline float levelOf(HLOUDNESS handle, DWORD mode) {
  float value = 0.0f;
  return BASS_Loudness_GetLevel(handle, mode, &value) ? value : std::nanf("");
}

inline double decibels(double linear) { return 20.0 * std::log10(linear); }

// A stereo (or wider) 1 kHz sine at a per-channel peak of dbfs.
inline fixtures::SampleFunction sineAt(double dbfs, int rate = 48000) {
  return fixtures::sine(1000.0, rate, std::pow(10.0, dbfs / 20.0));
}

}  // namespace loudness_test
