// Synthesises Quillamore.wav, the window's default file: 20 s of a small plucked piece in
// A minor (eight bars at 96 beats per minute), stereo, 48 kHz, 16-bit, peaking at -1 dBFS.
// Usage: vellacor-quillamore <output.wav>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

#include "Instruments.h"
#include "WavFile.h"

using namespace quillamore;

namespace {

constexpr int kSampleRate = 48000;  // Hz
constexpr double kBeat = 0.625;     // seconds (96 beats per minute)
constexpr double kBar = 4 * kBeat;
constexpr int kBars = 8;
constexpr double kLength = kBars * kBar;  // 20 s
constexpr double kPeak = 0.891;           // -1 dBFS

struct Chord {
  int root;      // MIDI note of the bass
  int tones[3];  // MIDI notes of the triad
};

// Am F C G | Am F E Am
constexpr Chord kChords[kBars] = {
    {45, {57, 60, 64}}, {41, {53, 57, 60}}, {48, {55, 60, 64}}, {43, {55, 59, 62}},
    {45, {57, 60, 64}}, {41, {53, 57, 60}}, {40, {56, 59, 64}}, {45, {57, 60, 64}},
};

// The tune over the second half, one note per beat (0: rest).
constexpr int kMelody[4][4] = {
    {76, 74, 72, 71}, {72, 69, 72, 74}, {71, 68, 71, 76}, {81, 0, 76, 0}};

class Mix {
 public:
  Mix() : left_(frames(kLength)), right_(frames(kLength)) {}

  // Adds voice at start seconds; pan -1 (left) to +1 (right), at constant power.
  void add(const std::vector<float>& voice, double start, double gain, double pan) {
    const double angle = (pan + 1.0) * 0.25 * 3.141592653589793;
    const auto leftGain = static_cast<float>(gain * std::cos(angle));
    const auto rightGain = static_cast<float>(gain * std::sin(angle));
    const std::size_t first = frames(start);
    for (std::size_t i = 0; i < voice.size() && first + i < left_.size(); ++i) {
      left_[first + i] += leftGain * voice[i];
      right_[first + i] += rightGain * voice[i];
    }
  }

  // A short fade-in, a long fade-out, then scaling to the target peak.
  void finish(double fadeOut) {
    const std::size_t fadeInFrames = frames(0.01);
    const std::size_t fadeOutFrames = frames(fadeOut);
    float peak = 0.0f;
    for (std::size_t i = 0; i < left_.size(); ++i) {
      float gain = 1.0f;
      if (i < fadeInFrames) gain = static_cast<float>(i) / static_cast<float>(fadeInFrames);
      const std::size_t fromEnd = left_.size() - 1 - i;
      if (fromEnd < fadeOutFrames) {
        gain *= static_cast<float>(fromEnd) / static_cast<float>(fadeOutFrames);
      }
      left_[i] *= gain;
      right_[i] *= gain;
      peak = std::max({peak, std::abs(left_[i]), std::abs(right_[i])});
    }
    const float scale = peak > 0.0f ? static_cast<float>(kPeak) / peak : 1.0f;
    for (std::size_t i = 0; i < left_.size(); ++i) {
      left_[i] *= scale;
      right_[i] *= scale;
    }
  }

  const std::vector<float>& left() const { return left_; }
  const std::vector<float>& right() const { return right_; }

 private:
  static std::size_t frames(double seconds) {
    return static_cast<std::size_t>(seconds * kSampleRate);
  }
  std::vector<float> left_;
  std::vector<float> right_;
};

void compose(Mix& mix) {
  std::uint32_t seed = 1;
  for (int bar = 0; bar < kBars; ++bar) {
    const Chord& chord = kChords[bar];
    const double barStart = bar * kBar;
    // Quill-plucked arpeggio in eighths, a little left of centre.
    constexpr int kPattern[8] = {0, 1, 2, 3, 2, 1, 2, 3};
    for (int step = 0; step < 8; ++step) {
      const int index = kPattern[step];
      const int note = index == 3 ? chord.tones[0] + 12 : chord.tones[index];
      mix.add(pluck(noteFrequency(note), 1.2, 0.6, kSampleRate, seed++),
              barStart + step * kBeat / 2, 0.5, -0.35);
    }
    // Bass on beats one and three.
    for (int half = 0; half < 2; ++half) {
      mix.add(bass(noteFrequency(chord.root), 2 * kBeat, kSampleRate), barStart + half * 2 * kBeat,
              0.3, 0.0);
    }
    // A soft pad holding the chord, right of centre.
    for (int tone : chord.tones) {
      mix.add(pad(noteFrequency(tone), kBar, kSampleRate), barStart, 0.06, 0.5);
    }
    // Ticks on the off-beats, alternating sides.
    for (int beat = 0; beat < 4; ++beat) {
      mix.add(tick(0.08, kSampleRate, seed++), barStart + beat * kBeat + kBeat / 2, 0.12,
              beat % 2 == 0 ? -0.7 : 0.7);
    }
    // The tune, brighter, over the second half.
    if (bar >= 4) {
      for (int beat = 0; beat < 4; ++beat) {
        const int note = kMelody[bar - 4][beat];
        if (note == 0) continue;
        mix.add(pluck(noteFrequency(note), 1.5, 0.9, kSampleRate, seed++), barStart + beat * kBeat,
                0.4, 0.25);
      }
    }
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.wav>\n", argv[0]);
    return 2;
  }
  Mix mix;
  compose(mix);
  mix.finish(1.5);
  try {
    writeStereoWav16(argv[1], kSampleRate, mix.left(), mix.right());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  return 0;
}
