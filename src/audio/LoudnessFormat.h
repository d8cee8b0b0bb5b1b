// The six loudness results as text, the way the window and the analyser show them.
// Pure formatting: no Qt, no engine.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace loudness {

// In the window's order, which is also the order the levels are read.
enum class Quantity { Integrated, ShortTerm, Momentary, Range, SamplePeak, TruePeak };
inline constexpr std::array<Quantity, 6> kAllQuantities = {
    Quantity::Integrated, Quantity::ShortTerm,  Quantity::Momentary,
    Quantity::Range,      Quantity::SamplePeak, Quantity::TruePeak};

// The three loudness values are shown as they come, in LU (LUFS); the range and the two
// peaks come as linear values and are shown in dB.
bool isShownInDecibels(Quantity quantity);
// "LU" or "dB".
std::string_view unitOf(Quantity quantity);
// The window's caption: "Integrated", "Short (3 s)", "Momentary (400 ms)", "LRA", "Peak",
// "TruePeak".
std::string_view captionOf(Quantity quantity);

// The number shown for a level as the add-on returned it: the level itself, or for dB
// quantities 20*log10 of it, converted back to single precision. 0 gives negative infinity.
float shownValue(Quantity quantity, float level);

// "%.1f" of value with decimalSeparator in place of the point; infinities and NaN as
// printf writes them ("-inf", "inf", "nan", "-nan").
std::string formatOneDecimal(float value, std::string_view decimalSeparator);

// The label text: one decimal, a space and the unit, e.g. "-23.0 LU", "-inf dB".
std::string formatLevel(Quantity quantity, float level, std::string_view decimalSeparator);

// The colour rule of the peak labels: red above 0.0 dB, a value that is not a number included.
bool isAboveFullScale(float shownDecibels);

// The decimal separator of the C library's current LC_NUMERIC locale (after
// setlocale(LC_ALL, "") that is the user's), "." in the "C" locale.
std::string currentDecimalSeparator();

}  // namespace loudness
