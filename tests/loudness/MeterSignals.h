// Test signals for the loudness meter's tests, as interleaved float frames: noise, tones,
// bursts and float beyond full scale, each channel different so that weights matter.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace meter_test {

enum class Kind {
  WhiteNoise,    // level: RMS in dBFS
  PinkNoise,     // level: RMS in dBFS, about
  Sine,          // level: peak in dBFS; frequency in Hz
  ToneBursts,    // a 1 kHz sine, 0.3 s on and 0.5 s off; level: peak in dBFS
  ClippedFloat,  // a sine at level dBFS hard-clipped at half its peak, beyond full scale
};

struct SignalShape {
  Kind kind = Kind::PinkNoise;
  double level = -20.0;
  double frequency = 1000.0;
};

// Each channel 1.5 dB quieter than the one before, with its own noise or phase.
inline std::vector<float> makeSignal(const SignalShape& shape, int rate, int channels,
                                     std::int64_t frames) {
  std::vector<float> out(static_cast<std::size_t>(frames * channels));
  for (int c = 0; c < channels; ++c) {
    const double amplitude = std::pow(10.0, (shape.level - 1.5 * c) / 20.0);
    std::mt19937 random(1000u + static_cast<unsigned>(c));
    std::normal_distribution<double> gauss(0.0, 1.0);
    double pink[7] = {};
    for (std::int64_t f = 0; f < frames; ++f) {
      const double t = static_cast<double>(f) / rate;
      const double phase = 0.7 * c;
      double v = 0.0;
      switch (shape.kind) {
        case Kind::WhiteNoise: v = amplitude * gauss(random); break;
        case Kind::PinkNoise: {
          // Paul Kellet's economy filter: -3 dB per octave within 0.05 dB.
          const double white = gauss(random);
          pink[0] = 0.99886 * pink[0] + white * 0.0555179;
          pink[1] = 0.99332 * pink[1] + white * 0.0750759;
          pink[2] = 0.96900 * pink[2] + white * 0.1538520;
          pink[3] = 0.86650 * pink[3] + white * 0.3104856;
          pink[4] = 0.55000 * pink[4] + white * 0.5329522;
          pink[5] = -0.7616 * pink[5] - white * 0.0168980;
          v = amplitude * 0.2 *
              (pink[0] + pink[1] + pink[2] + pink[3] + pink[4] + pink[5] + pink[6] +
               white * 0.5362);
          pink[6] = white * 0.115926;
          break;
        }
        case Kind::Sine:
          v = amplitude * std::sin(2 * std::numbers::pi * shape.frequency * t + phase);
          break;
        case Kind::ToneBursts: {
          const bool on = std::fmod(t, 0.8) < 0.3;
          v = on ? amplitude * std::sin(2 * std::numbers::pi * 1000.0 * t + phase) : 0.0;
          break;
        }
        case Kind::ClippedFloat: {
          const double s = amplitude * std::sin(2 * std::numbers::pi * shape.frequency * t + phase);
          v = std::clamp(s, -amplitude / 2, amplitude / 2);
          break;
        }
      }
      out[static_cast<std::size_t>(f * channels + c)] = static_cast<float>(v);
    }
  }
  return out;
}

}  // namespace meter_test
