#include "LoudnessMeter.h"

#include <ebur128.h>

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "LoudnessWeighting.h"

namespace engine {

struct LoudnessMeter::EbuState {
  ebur128_state* state = nullptr;
  EbuState() = default;
  EbuState(const EbuState&) = delete;
  EbuState& operator=(const EbuState&) = delete;
  ~EbuState() {
    if (state != nullptr) ebur128_destroy(&state);
  }
};

namespace {

// ebur128_init rewrites tables shared by every state, so states are made one at a time.
std::mutex& creationMutex() {
  static std::mutex mutex;
  return mutex;
}

int ebuChannelOf(Speaker speaker) {
  switch (speaker) {
    case Speaker::FrontLeft: return EBUR128_LEFT;
    case Speaker::FrontRight: return EBUR128_RIGHT;
    case Speaker::LowFrequency: return EBUR128_UNUSED;
    case Speaker::SurroundLeft: return EBUR128_LEFT_SURROUND;    // +1.5 dB
    case Speaker::SurroundRight: return EBUR128_RIGHT_SURROUND;  // +1.5 dB
    default: return EBUR128_CENTER;                              // counted once, weight 1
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
  std::unique_ptr<EbuState> ebu;
  if (parts.integrated || parts.range) {
    int mode = 0;
    if (parts.integrated) mode |= EBUR128_MODE_I;
    if (parts.range) mode |= EBUR128_MODE_LRA;
    ebu = std::make_unique<EbuState>();
    {
      std::lock_guard lock(creationMutex());
      ebu->state = ebur128_init(static_cast<unsigned>(format.channels),
                                static_cast<unsigned long>(format.sampleRate), mode);
    }
    if (ebu->state == nullptr) return nullptr;
    if (ebur128_set_max_window(ebu->state, kMaxWindowMs) == EBUR128_ERROR_NOMEM) return nullptr;
    const std::vector<Speaker> speakers = speakersForWeighting(format);
    for (std::size_t c = 0; c < speakers.size(); ++c) {
      ebur128_set_channel(ebu->state, static_cast<unsigned>(c), ebuChannelOf(speakers[c]));
    }
  }
  return std::unique_ptr<LoudnessMeter>(
      new LoudnessMeter(parts, std::move(ebu), format.channels, format.sampleRate));
}

LoudnessMeter::LoudnessMeter(LoudnessParts parts, std::unique_ptr<EbuState> ebu, int channels,
                             int sampleRate)
    : parts_(parts),
      channels_(channels),
      ebu_(std::move(ebu)),
      peaks_(channels, sampleRate, parts.truePeak) {}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::process(const float* frames, std::size_t frameCount) {
  if (frameCount == 0) return;
  const std::size_t samples = frameCount * static_cast<std::size_t>(channels_);
  std::lock_guard lock(mutex_);
  if (allFinite(frames, samples)) {
    measure(frames, frameCount);
    return;
  }
  cleaned_.resize(samples);
  for (std::size_t i = 0; i < samples; ++i) cleaned_[i] = finiteOf(frames[i]);
  measure(cleaned_.data(), frameCount);
}

void LoudnessMeter::measure(const float* frames, std::size_t frameCount) {
  // libebur128 fails only when out of memory; the measurement then misses a block.
  if (ebu_ != nullptr) ebur128_add_frames_float(ebu_->state, frames, frameCount);
  if (parts_.samplePeak || parts_.truePeak) peaks_.process(frames, frameCount);
}

std::optional<double> LoudnessMeter::integrated() const {
  if (!parts_.integrated) return std::nullopt;
  std::lock_guard lock(mutex_);
  double lufs = 0.0;
  if (ebur128_loudness_global(ebu_->state, &lufs) != EBUR128_SUCCESS) return std::nullopt;
  return lufs;
}

std::optional<double> LoudnessMeter::window(unsigned milliseconds) const {
  if (ebu_ == nullptr || milliseconds == 0 || milliseconds > kMaxWindowMs) return std::nullopt;
  std::lock_guard lock(mutex_);
  // A window shorter than one frame would divide by zero inside libebur128.
  if (ebu_->state->samplerate * milliseconds / 1000 == 0) return std::nullopt;
  double lufs = 0.0;
  if (ebur128_loudness_window(ebu_->state, milliseconds, &lufs) != EBUR128_SUCCESS) {
    return std::nullopt;
  }
  return lufs;
}

std::optional<double> LoudnessMeter::range() const {
  if (!parts_.range) return std::nullopt;
  std::lock_guard lock(mutex_);
  double lu = 0.0;
  if (ebur128_loudness_range(ebu_->state, &lu) != EBUR128_SUCCESS) return std::nullopt;
  return lu;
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

}  // namespace engine
