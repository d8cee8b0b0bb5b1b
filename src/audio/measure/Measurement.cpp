#include "Measurement.h"

#include <vector>

#include <cmath>

namespace measure {

namespace {

constexpr DWORD kDecodeFlags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
constexpr DWORD kLoudnessFlags = BASS_LOUDNESS_INTEGRATED | BASS_LOUDNESS_RANGE |
                                 BASS_LOUDNESS_PEAK | BASS_LOUDNESS_TRUEPEAK |
                                 BASS_LOUDNESS_AUTOFREE;
// 10*log10(2): the power of a mono channel played on two loudspeakers.
constexpr double kTwoSpeakersGainDb = 3.0102999566398120;

}  // namespace

DWORD modeOf(loudness::Quantity quantity) {
  switch (quantity) {
    case loudness::Quantity::Integrated: return BASS_LOUDNESS_GET_INTEGRATED;
    case loudness::Quantity::ShortTerm: return BASS_LOUDNESS_GET_WINDOW(BASS_LOUDNESS_SHORTTERM_MS);
    case loudness::Quantity::Momentary: return BASS_LOUDNESS_GET_WINDOW(BASS_LOUDNESS_MOMENTARY_MS);
    case loudness::Quantity::Range: return BASS_LOUDNESS_GET_RANGE;
    case loudness::Quantity::SamplePeak: return BASS_LOUDNESS_GET_PEAK;
    case loudness::Quantity::TruePeak: return BASS_LOUDNESS_GET_TRUEPEAK;
  }
  return 0;
}

int Measurement::open(const char16_t* fileName) {
  close();
  const DWORD beside = countBeside_ ? BASS_STREAM_COUNT_BESIDE : 0;
  return opened(BASS_StreamCreateFile(FALSE, fileName, 0, 0, kDecodeFlags | beside | BASS_UNICODE));
}

int Measurement::open(const char* fileName) {
  close();
  const DWORD beside = countBeside_ ? BASS_STREAM_COUNT_BESIDE : 0;
  return opened(BASS_StreamCreateFile(FALSE, fileName, 0, 0, kDecodeFlags | beside));
}

QWORD Measurement::lengthBytes() const {
  if (channel_ != 0 && !lengthAsked_) {
    const QWORD length = BASS_ChannelGetLength(channel_, BASS_POS_BYTE);
    lengthBytes_ = length == static_cast<QWORD>(-1) ? 0 : length;
    lengthAsked_ = true;
  }
  return lengthBytes_;
}

int Measurement::opened(HSTREAM channel) {
  if (channel == 0) return BASS_ErrorGetCode();
  channel_ = channel;
  // Without a count left to the reading, the length is known now: asked for at once, as
  // before, so that it stays what it was whatever is read later.
  if (!countBeside_) lengthBytes();
  BASS_CHANNELINFO info{};
  if (BASS_ChannelGetInfo(channel_, &info)) {
    channelCount_ = info.chans;
    sampleRate_ = info.freq;
    sourceFormat_ = {info.codec, info.freq, info.chans, info.sourceBits, info.sourceFloat != 0};
  }
  return 0;
}

int Measurement::start() {
  if (channel_ == 0) return BASS_ERROR_HANDLE;
  loudness_ = BASS_Loudness_Start(
      channel_, kLoudnessFlags | (truePeakHistory_ ? 0 : BASS_LOUDNESS_NOPEAKHISTORY), 0);
  return loudness_ != 0 ? 0 : BASS_ErrorGetCode();
}

std::optional<Damage> Measurement::damage() const {
  Damage damage;
  if (channel_ == 0 || !BASS_ChannelGetDamage(channel_, &damage.frames, &damage.seconds)) {
    return std::nullopt;
  }
  return damage;
}

bool Measurement::readToEnd(const Progress& progress, DWORD threads) {
  readError_ = 0;
  if (channel_ == 0 || loudness_ == 0) return false;
  struct Call {
    const Progress& progress;
    bool stopped = false;
    static BOOL report(QWORD done, QWORD total, void* user) {
      auto& call = *static_cast<Call*>(user);
      call.stopped = !call.progress(done, total);
      return call.stopped ? FALSE : TRUE;
    }
  } call{progress};
  if (BASS_Loudness_Measure(loudness_, threads, progress ? &Call::report : nullptr, &call)) {
    return true;
  }
  if (!call.stopped) readError_ = BASS_ErrorGetCode();
  return false;
}

std::optional<float> Measurement::level(loudness::Quantity quantity) const {
  const bool isLoudness = quantity == loudness::Quantity::Integrated ||
                          quantity == loudness::Quantity::ShortTerm ||
                          quantity == loudness::Quantity::Momentary;
  return query(modeOf(quantity), isLoudness);
}

std::optional<float> Measurement::query(DWORD mode, bool isLoudness) const {
  float value = 0.0f;
  if (loudness_ == 0 || !BASS_Loudness_GetLevel(loudness_, mode, &value)) return std::nullopt;
  return isLoudness ? asHeard(value) : value;
}

// Twice the power of one channel: the gating thresholds move with it, so apart from blocks
// within 3 dB of the absolute gate (-70 LUFS) this is what a meter weighting the channel
// twice gives. Negative infinity stays so.
float Measurement::asHeard(float lufs) const {
  if (!monoAsTwoSpeakers_ || channelCount_ != 1) return lufs;
  return static_cast<float>(static_cast<double>(lufs) + kTwoSpeakersGainDb);
}

std::optional<LoudnessHistory> Measurement::history() const {
  if (loudness_ == 0 || sampleRate_ == 0) return std::nullopt;
  LoudnessHistory history;
  history.stepSeconds = static_cast<double>((sampleRate_ + 5) / 10) / sampleRate_;
  for (auto [windowMs, levels] : {std::pair{BASS_LOUDNESS_MOMENTARY_MS, &history.momentary},
                                  std::pair{BASS_LOUDNESS_SHORTTERM_MS, &history.shortTerm}}) {
    const int steps = BASS_Loudness_GetHistory(loudness_, windowMs, nullptr, 0);
    if (steps < 0) return std::nullopt;
    levels->resize(static_cast<std::size_t>(steps));
    if (BASS_Loudness_GetHistory(loudness_, windowMs, levels->data(), static_cast<DWORD>(steps)) !=
        steps) {
      return std::nullopt;
    }
    for (float& level : *levels) level = asHeard(level);
  }
  // The peaks are a part of their own: a history without them still has its loudness.
  if (const int steps = BASS_Loudness_GetTruePeakHistory(loudness_, nullptr, 0); steps > 0) {
    history.truePeak.resize(static_cast<std::size_t>(steps));
    if (BASS_Loudness_GetTruePeakHistory(loudness_, history.truePeak.data(),
                                         static_cast<DWORD>(steps)) >= steps) {
      for (float& peak : history.truePeak)
        peak = loudness::shownValue(loudness::Quantity::TruePeak, peak);
    } else {
      history.truePeak.clear();
    }
  }
  return history;
}

std::optional<GatingHistograms> Measurement::gatingHistograms() const {
  if (loudness_ == 0) return std::nullopt;
  GatingHistograms histograms;
  // Twice a bin's energy is the same values heard on two speakers; the index moves by the
  // whole bins nearest to 3.01 dB, so the bins stay sorted and apart.
  const bool twoSpeakers = monoAsTwoSpeakers_ && channelCount_ == 1;
  const int shift = static_cast<int>(std::lround(kTwoSpeakersGainDb * BASS_LOUDNESS_BINS_PER_LU));
  for (auto [windowMs, bins] : {std::pair{BASS_LOUDNESS_MOMENTARY_MS, &histograms.blocks},
                                std::pair{BASS_LOUDNESS_SHORTTERM_MS, &histograms.shortTerm}}) {
    const int count = BASS_Loudness_GetHistogram(loudness_, windowMs, nullptr, 0);
    if (count < 0) return std::nullopt;
    bins->resize(static_cast<std::size_t>(count));
    if (BASS_Loudness_GetHistogram(loudness_, windowMs, bins->data(), static_cast<DWORD>(count)) !=
        count) {
      return std::nullopt;
    }
    if (!twoSpeakers) continue;
    for (BASS_LOUDNESS_BIN& bin : *bins) {
      bin.index += shift;
      bin.energy *= 2.0;
    }
  }
  return histograms;
}

std::optional<float> Measurement::maxMomentary() const {
  return query(BASS_LOUDNESS_GET_MAX_MOMENTARY, true);
}

std::optional<float> Measurement::maxShortTerm() const {
  return query(BASS_LOUDNESS_GET_MAX_SHORTTERM, true);
}

std::optional<RangeBand> Measurement::rangeBand() const {
  const auto low = query(BASS_LOUDNESS_GET_RANGE_LOW, true);
  const auto high = query(BASS_LOUDNESS_GET_RANGE_HIGH, true);
  // Both edges 0: no short-term value passed the gates, so there is no band to show.
  if (!low || !high || (*low == 0.0f && *high == 0.0f)) return std::nullopt;
  return RangeBand{*low, *high};
}

int Measurement::startLive(HRECORD record) {
  close();
  BASS_RECORDSTATE state{};
  if (!BASS_RecordGetState(record, &state)) return BASS_ErrorGetCode();
  loudness_ = BASS_Loudness_Start(record, kLoudnessFlags & ~BASS_LOUDNESS_AUTOFREE, 0);
  if (loudness_ == 0) return BASS_ErrorGetCode();
  channelCount_ = state.chans;
  sampleRate_ = state.freq;
  return 0;
}

void Measurement::close() {
  if (channel_ != 0) BASS_StreamFree(channel_);  // the measurement goes with it
  if (channel_ == 0 && loudness_ != 0) BASS_Loudness_Stop(loudness_);  // a live one
  channel_ = 0;
  loudness_ = 0;
  lengthBytes_ = 0;
  lengthAsked_ = false;
  channelCount_ = 0;
  sampleRate_ = 0;
  sourceFormat_ = {};
}

}  // namespace measure
