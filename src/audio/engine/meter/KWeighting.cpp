#include "KWeighting.h"

#include <cmath>
#include <numbers>

namespace meter {

namespace {

// The analogue prototypes as the reference meter states them: centre or corner
// frequency in Hz, shelf gain in dB, quality factor.
constexpr double kShelfFrequency = 1681.974450955533;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfBandWeight = 0.4996667741545416;  // exponent of the band gain
constexpr double kHighPassFrequency = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;

}  // namespace

KWeighting kWeightingFor(double sampleRate) {
  KWeighting k;
  {
    const double w = std::tan(std::numbers::pi * kShelfFrequency / sampleRate);
    const double high = std::pow(10.0, kShelfGainDb / 20.0);
    const double band = std::pow(high, kShelfBandWeight);
    const double a0 = 1.0 + w / kShelfQ + w * w;
    k.shelf.b0 = (high + band * w / kShelfQ + w * w) / a0;
    k.shelf.b1 = 2.0 * (w * w - high) / a0;
    k.shelf.b2 = (high - band * w / kShelfQ + w * w) / a0;
    k.shelf.a1 = 2.0 * (w * w - 1.0) / a0;
    k.shelf.a2 = (1.0 - w / kShelfQ + w * w) / a0;
  }
  {
    const double w = std::tan(std::numbers::pi * kHighPassFrequency / sampleRate);
    const double a0 = 1.0 + w / kHighPassQ + w * w;
    k.highPass.b0 = 1.0;
    k.highPass.b1 = -2.0;
    k.highPass.b2 = 1.0;
    k.highPass.a1 = 2.0 * (w * w - 1.0) / a0;
    k.highPass.a2 = (1.0 - w / kHighPassQ + w * w) / a0;
  }
  return k;
}

long double KWeightingCascade::step(long double x) {
  // Transposed direct form II, one stage after the other.
  auto stage = [](const Biquad& q, long double& s1, long double& s2, long double in) {
    const long double out = q.b0 * in + s1;
    s1 = q.b1 * in - q.a1 * out + s2;
    s2 = q.b2 * in - q.a2 * out;
    return out;
  };
  const long double shelved = stage(k_.shelf, state_[0], state_[1], x);
  return stage(k_.highPass, state_[2], state_[3], shelved);
}

}  // namespace meter
