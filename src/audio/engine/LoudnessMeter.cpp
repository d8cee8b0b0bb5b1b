#include "LoudnessMeter.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "LoudnessWeighting.h"

namespace engine {

namespace {

// BS.1770-4's channel weights: surrounds +1.5 dB, the LFE left out, every other channel 1.
double weightOf(Speaker speaker) {
  switch (speaker) {
    case Speaker::LowFrequency: return 0.0;
    case Speaker::SurroundLeft:
    case Speaker::SurroundRight: return 1.41;
    default: return 1.0;
  }
}

bool isFinite(float sample) {
  std::uint32_t bits;
  std::memcpy(&bits, &sample, sizeof bits);
  return (bits & 0x7f800000u) != 0x7f800000u;
}

bool allFinite(const float* samples, std::size_t count) {
  bool finite = true;
  for (std::size_t i = 0; i < count; ++i) finite &= isFinite(samples[i]);
  return finite;
}

float finiteOf(float sample) {
  if (isFinite(sample)) return sample;
  if (sample != sample) return 0.0f;
  return sample > 0.0f ? FLT_MAX : -FLT_MAX;
}

}  // namespace

std::unique_ptr<LoudnessMeter> LoudnessMeter::create(const AudioFormat& format,
                                                     LoudnessParts parts) {
  if (format.channels <= 0 || format.sampleRate <= 0) return nullptr;
  std::unique_ptr<meter::Bs1770Meter> loudness;
  if (parts.integrated || parts.range) {
    std::vector<double> weights;
    for (const Speaker speaker : speakersForWeighting(format)) {
      weights.push_back(weightOf(speaker));
    }
    try {
      loudness = std::make_unique<meter::Bs1770Meter>(format.sampleRate, std::move(weights));
    } catch (const std::invalid_argument&) {
      return nullptr;
    }
  }
  return std::unique_ptr<LoudnessMeter>(
      new LoudnessMeter(parts, std::move(loudness), format.channels, format.sampleRate));
}

LoudnessMeter::LoudnessMeter(LoudnessParts parts, std::unique_ptr<meter::Bs1770Meter> loudness,
                             int channels, int sampleRate)
    : parts_(parts),
      channels_(channels),
      loudness_(std::move(loudness)),
      peaks_(channels, sampleRate, parts.truePeak) {}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::process(const float* frames, std::size_t frameCount) {
  if (frameCount == 0) return;
  const std::size_t samples = frameCount * static_cast<std::size_t>(channels_);
  std::lock_guard lock(mutex_);
  try {
    if (allFinite(frames, samples)) {
      measure(frames, frameCount);
      return;
    }
    cleaned_.resize(samples);
    for (std::size_t i = 0; i < samples; ++i) cleaned_[i] = finiteOf(frames[i]);
    measure(cleaned_.data(), frameCount);
  } catch (const std::bad_alloc&) {
    // Out of memory for the history or the cleaned copy: this block goes unmeasured
    // rather than failing the read that carried it.
  }
}

void LoudnessMeter::measure(const float* frames, std::size_t frameCount) {
  if (loudness_ != nullptr) loudness_->addFrames(frames, frameCount);
  if (parts_.samplePeak || parts_.truePeak) peaks_.process(frames, frameCount);
}

std::optional<double> LoudnessMeter::integrated() const {
  if (!parts_.integrated) return std::nullopt;
  std::lock_guard lock(mutex_);
  return loudness_->integrated();
}

std::optional<double> LoudnessMeter::window(unsigned milliseconds) const {
  if (loudness_ == nullptr || milliseconds == 0 || milliseconds > kMaxWindowMs) {
    return std::nullopt;
  }
  std::lock_guard lock(mutex_);
  return loudness_->window(milliseconds);
}

std::optional<double> LoudnessMeter::range() const {
  if (!parts_.range) return std::nullopt;
  std::lock_guard lock(mutex_);
  return loudness_->range();
}

std::optional<meter::RangeEdges> LoudnessMeter::rangeEdges() const {
  if (!parts_.range) return std::nullopt;
  std::lock_guard lock(mutex_);
  return loudness_->rangeEdges();
}

std::optional<double> LoudnessMeter::maxMomentary() const {
  if (loudness_ == nullptr) return std::nullopt;
  std::lock_guard lock(mutex_);
  return loudness_->maxMomentary();
}

std::optional<double> LoudnessMeter::maxShortTerm() const {
  if (loudness_ == nullptr) return std::nullopt;
  std::lock_guard lock(mutex_);
  return loudness_->maxShortTerm();
}

std::optional<double> LoudnessMeter::samplePeak() const {
  if (!parts_.samplePeak) return std::nullopt;
  std::lock_guard lock(mutex_);
  return peaks_.samplePeak();
}

std::optional<double> LoudnessMeter::truePeak() const {
  if (!parts_.truePeak) return std::nullopt;
  std::lock_guard lock(mutex_);
  return peaks_.truePeak();
}

std::optional<std::size_t> LoudnessMeter::history(unsigned windowMs, float* levels,
                                                  std::size_t count) const {
  if (loudness_ == nullptr || (windowMs != 400 && windowMs != 3000)) return std::nullopt;
  std::lock_guard lock(mutex_);
  const std::span<const float> steps =
      windowMs == 400 ? loudness_->momentaryHistory() : loudness_->shortTermHistory();
  std::copy_n(steps.begin(), std::min(count, steps.size()), levels);
  return steps.size();
}

}  // namespace engine
