/*
 * Turns a measured loudness and peak into a gain, and gains, peaks and levels into tag text or
 * Q7.8 integers.
 */
#include "GainValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tags {

namespace {

// Fixed decimals with a point whatever the process's locale (the text output follows the
// user's, tags never do).
std::string fixed(double value, int decimals) {
  char text[64];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return std::string(text, result.ptr);
}

}  // namespace

std::optional<Gain> gainToReference(double integratedLufs, double peak, double referenceLufs,
                                    std::optional<double> maxPeakDb) {
  if (!std::isfinite(integratedLufs)) return std::nullopt;
  Gain gain{referenceLufs - integratedLufs, false};
  // Zero has no finite logarithm, so the limit needs a positive peak. With -26 LUFS, a reference
  // of -18, peak 0.5 (about -6.02 dB) and a limit of -1, the gain of +8 would reach 1.98, so it
  // drops to 5.02.
  if (maxPeakDb && peak > 0.0 && std::isfinite(peak)) {
    const double peakDb = 20.0 * std::log10(peak);
    if (peakDb + gain.db > *maxPeakDb) {
      gain.db = *maxPeakDb - peakDb;
      gain.limited = true;
    }
  }
  return gain;
}

std::string replayGainText(double db) {
  // Rounded first, so that -0.001 reads "+0.00 dB", never "-0.00 dB".
  double rounded = std::round(db * 100.0) / 100.0;
  // -0.0 compares equal to 0.0, so this assignment drops the sign.
  if (rounded == 0.0) rounded = 0.0;
  return (rounded >= 0.0 ? "+" : "") + fixed(rounded, 2) + " dB";
}

std::string peakText(double linear) {
  // A NaN or infinite peak is written as 0.000000, as is a negative one.
  return fixed(std::isfinite(linear) ? std::max(0.0, linear) : 0.0, 6);
}

std::string referenceText(double lufs) { return fixed(lufs, 2) + " LUFS"; }

int q78(double db) {
  const double steps = std::round(db * 256.0);
  // Clamped while still a double, since casting an out-of-range value to int is undefined: 200 dB
  // gives 51200 steps, held to 32767.
  return static_cast<int>(std::clamp(steps, -32768.0, 32767.0));
}

std::string q78Text(int value) { return std::to_string(value); }

}  // namespace tags
