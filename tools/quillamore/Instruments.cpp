#include "Instruments.h"

#include <cmath>
#include <numbers>

namespace quillamore {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// A small linear congruential generator: noise that is the same on every machine.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed * 2654435761u + 1u) {}
  float next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<float>(state_ >> 8) / static_cast<float>(1u << 23) - 1.0f;
  }

 private:
  std::uint32_t state_;
};

std::size_t sampleCount(double seconds, int sampleRate) {
  return static_cast<std::size_t>(seconds * sampleRate);
}

}  // namespace

std::vector<float> pluck(double frequency, double seconds, double brightness, int sampleRate,
                         std::uint32_t seed) {
  const std::size_t period =
      std::max<std::size_t>(2, static_cast<std::size_t>(sampleRate / frequency));
  std::vector<float> line(period);
  Noise noise(seed);
  float previous = 0.0f;
  for (float& value : line) {
    // A one-pole low-pass on the burst: less brightness, a rounder, darker pluck.
    previous += static_cast<float>(0.2 + 0.8 * brightness) * (noise.next() - previous);
    value = previous;
  }
  std::vector<float> out(sampleCount(seconds, sampleRate));
  std::size_t at = 0;
  for (float& sample : out) {
    const std::size_t next = (at + 1) % period;
    sample = line[at];
    line[at] = 0.4985f * (line[at] + line[next]);
    at = next;
  }
  // Damp the last 30 ms so a note never ends in a click.
  const std::size_t fade = std::min(out.size(), sampleCount(0.03, sampleRate));
  for (std::size_t i = 0; i < fade; ++i) {
    out[out.size() - 1 - i] *= static_cast<float>(i) / static_cast<float>(fade);
  }
  return out;
}

std::vector<float> pad(double frequency, double seconds, int sampleRate) {
  std::vector<float> out(sampleCount(seconds, sampleRate));
  const double attack = 0.4 * seconds;
  const double release = 0.3 * seconds;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    const double rise = std::min(1.0, t / attack);
    const double fall = std::min(1.0, (seconds - t) / release);
    const double phase = kTwoPi * frequency * t;
    const double tone =
        std::sin(phase) + 0.25 * std::sin(2.0 * phase) + 0.1 * std::sin(3.0 * phase);
    out[i] = static_cast<float>(tone * rise * fall);
  }
  return out;
}

std::vector<float> bass(double frequency, double seconds, int sampleRate) {
  std::vector<float> out(sampleCount(seconds, sampleRate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    const double envelope =
        std::min(1.0, t / 0.008) * std::exp(-t * 3.0) * std::min(1.0, (seconds - t) / 0.02);
    out[i] = static_cast<float>(envelope * std::sin(kTwoPi * frequency * t));
  }
  return out;
}

std::vector<float> tick(double seconds, int sampleRate, std::uint32_t seed) {
  std::vector<float> out(sampleCount(seconds, sampleRate));
  Noise noise(seed);
  float previous = 0.0f;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    const float white = noise.next();
    // First difference: keeps the hiss, drops the rumble.
    out[i] = static_cast<float>(std::exp(-t * 60.0)) * (white - previous);
    previous = white;
  }
  return out;
}

double noteFrequency(int midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0); }

}  // namespace quillamore
