#include "LoudnessMeter.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "audio/engine/decode/DamageLog.h"
#include "audio/engine/decode/SpeakerTable.h"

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
      peaks_(channels, sampleRate, parts.truePeak, meter::widestInstructionSet(),
             parts.truePeakHistory ? meter::StepPeaks::Kept : meter::StepPeaks::NotKept) {}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::process(const float* frames, std::size_t frameCount) {
  if (frameCount == 0) return;
  std::lock_guard lock(mutex_);
  try {
    measure(finite(frames, frameCount), frameCount);
  } catch (const std::bad_alloc&) {
    // Out of memory for the history or the cleaned copy: this block goes unmeasured
    // rather than failing the read that carried it; the measurement says so.
    missedBlocks_ = true;
  }
}

bool LoudnessMeter::missedBlocks() const {
  std::lock_guard lock(mutex_);
  return missedBlocks_;
}

const float* LoudnessMeter::finite(const float* frames, std::size_t frameCount) {
  const std::size_t samples = frameCount * static_cast<std::size_t>(channels_);
  if (parts_.finiteSamples) {
    assert(!anyNonFinite(frames, samples));
    return frames;
  }
  if (!anyNonFinite(frames, samples)) return frames;
  cleaned_.resize(samples);
  for (std::size_t i = 0; i < samples; ++i) cleaned_[i] = finiteOf(frames[i]);
  return cleaned_.data();
}

void LoudnessMeter::startAt(std::int64_t frame) {
  std::lock_guard lock(mutex_);
  if (framesMeasured_ != 0 || frame % stepFramesLocked() != 0) {
    throw std::logic_error("a meter starts at a step, before any frame");
  }
  if (loudness_ != nullptr) loudness_->startAt(frame);
  peaks_.startAt(frame);
  framesMeasured_ = frame;
}

void LoudnessMeter::warmUp(const float* frames, std::size_t frameCount) {
  if (frameCount == 0) return;
  std::lock_guard lock(mutex_);
  const float* clean = finite(frames, frameCount);
  if (loudness_ != nullptr) loudness_->warmUp(clean, frameCount);
  peaks_.warmUp(clean, frameCount);
}

void LoudnessMeter::append(LoudnessMeter&& later) {
  std::scoped_lock lock(mutex_, later.mutex_);
  if (later.channels_ != channels_ || later.parts_.integrated != parts_.integrated ||
      later.parts_.range != parts_.range || later.parts_.samplePeak != parts_.samplePeak ||
      later.parts_.truePeak != parts_.truePeak ||
      later.parts_.truePeakHistory != parts_.truePeakHistory ||
      later.peaks_.factor() != peaks_.factor()) {
    throw std::invalid_argument("the later part does not continue this meter");
  }
  // Room for the later steps' peaks first: once the loudness has taken the later part, the
  // peaks' append must not fail.
  peaks_.reserveToAppend(later.peaks_);
  if (loudness_ != nullptr) loudness_->append(std::move(*later.loudness_));
  peaks_.append(later.peaks_);
  framesMeasured_ = later.framesMeasured_;
}

std::int64_t LoudnessMeter::framesMeasured() const {
  std::lock_guard lock(mutex_);
  return framesMeasured_;
}

std::int64_t LoudnessMeter::stepFrames() const {
  std::lock_guard lock(mutex_);
  return stepFramesLocked();
}

std::int64_t LoudnessMeter::stepFramesLocked() const {
  return loudness_ != nullptr ? loudness_->stepFrames() : 1;
}

void LoudnessMeter::measure(const float* frames, std::size_t frameCount) {
  if (loudness_ != nullptr) loudness_->addFrames(frames, frameCount);
  if (parts_.samplePeak || parts_.truePeak) peaks_.process(frames, frameCount);
  framesMeasured_ += static_cast<std::int64_t>(frameCount);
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

std::optional<meter::Histogram> LoudnessMeter::histogram(unsigned windowMs) const {
  if (loudness_ == nullptr || (windowMs != 400 && windowMs != 3000)) return std::nullopt;
  std::lock_guard lock(mutex_);
  return windowMs == 400 ? loudness_->blockHistogram() : loudness_->shortTermHistogram();
}

std::optional<std::size_t> LoudnessMeter::truePeakHistory(float* peaks, std::size_t count) const {
  if (!parts_.truePeak || !parts_.truePeakHistory) return std::nullopt;
  std::lock_guard lock(mutex_);
  const std::span<const float> steps = peaks_.stepPeaks();
  std::copy_n(steps.begin(), std::min(count, steps.size()), peaks);
  return steps.size();
}

}  // namespace engine
