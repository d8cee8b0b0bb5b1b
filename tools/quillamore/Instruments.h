// The voices of the piece, each rendered as a mono buffer at the given rate (Hz), in
// full-scale units. Deterministic: the same arguments give the same samples.
#pragma once

#include <cstdint>
#include <vector>

namespace quillamore {

// A plucked string (Karplus-Strong): a noise burst circulating in a delay line one period
// long, softened a little on every pass. brightness in [0, 1] shapes the initial burst.
std::vector<float> pluck(double frequency, double seconds, double brightness, int sampleRate,
                         std::uint32_t seed);

// A soft sustained tone: a sine with a few quiet harmonics, slow attack and release.
std::vector<float> pad(double frequency, double seconds, int sampleRate);

// A round bass note: a sine with a quick attack and exponential decay.
std::vector<float> bass(double frequency, double seconds, int sampleRate);

// A short bright tick of noise, for the off-beats.
std::vector<float> tick(double seconds, int sampleRate, std::uint32_t seed);

// Frequency in Hz of a MIDI note number (69 = A4 = 440 Hz).
double noteFrequency(int midiNote);

}  // namespace quillamore
