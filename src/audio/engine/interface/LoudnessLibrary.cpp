// The C interface of BASSloud.h: measurements attached to the engine's channels.
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <optional>
#include <system_error>

#include "audio/BASSloud.h"
#include "audio/engine/Engine.h"
#include "audio/engine/ErrorState.h"
#include "audio/engine/capture/Captures.h"
#include "audio/engine/loudness/LoudnessMeter.h"
#include "audio/engine/loudness/MeasureToEnd.h"
#include "audio/engine/loudness/SideBySideTap.h"
#include "audio/engine/meter/LoudnessHistogram.h"
#include "machine/UsableProcessors.h"
#include "pool/SharedPool.h"

using engine::Error;
using engine::fail;
using engine::succeed;

namespace {

struct Measurement {
  DWORD channel = 0;
  bool releasedWithChannel = false;
  std::shared_ptr<engine::LoudnessMeter> meter;
  const engine::SampleTap* tap = nullptr;  // what the channel holds, to detach it
  // Measures beside the channel's reader; every query waits for what was read before it.
  std::weak_ptr<engine::SideBySideTap> beside;
};

// Never destroyed: channels released during the program's exit still reach it.
engine::HandleTable<Measurement>& measurements() {
  static auto* table = new engine::HandleTable<Measurement>;
  return *table;
}

// What the channel holds. A measurement released with its channel ends with this tap,
// so its handle goes when the channel does, whichever thread drops the channel last.
class MeasurementTap final : public engine::SampleTap {
 public:
  MeasurementTap(std::shared_ptr<engine::LoudnessMeter> meter, bool releasedWithChannel)
      : meter_(std::move(meter)), releasedWithChannel_(releasedWithChannel) {}
  ~MeasurementTap() override {
    if (releasedWithChannel_ && handle_ != 0) measurements().remove(handle_);
  }
  MeasurementTap(const MeasurementTap&) = delete;
  MeasurementTap& operator=(const MeasurementTap&) = delete;

  void setHandle(DWORD handle) { handle_ = handle; }
  void process(const float* frames, std::size_t frameCount) override {
    meter_->process(frames, frameCount);
  }

 private:
  std::shared_ptr<engine::LoudnessMeter> meter_;
  const bool releasedWithChannel_;
  DWORD handle_ = 0;
};

constexpr DWORD kMeasureFlags =
    BASS_LOUDNESS_INTEGRATED | BASS_LOUDNESS_RANGE | BASS_LOUDNESS_PEAK | BASS_LOUDNESS_TRUEPEAK;

// The live measurement behind handle, or null with Error::BadHandle set. One released with
// its channel is gone as soon as the channel has left the table, even while a reader on
// another thread still holds the channel object.
std::shared_ptr<Measurement> findMeasurement(DWORD handle) {
  auto measurement = handle == 0 ? nullptr : measurements().find(handle);
  if (measurement != nullptr && measurement->releasedWithChannel &&
      engine::channelTable().find(measurement->channel) == nullptr &&
      engine::findCapture(measurement->channel) == nullptr) {
    measurements().remove(handle);
    measurement = nullptr;
  }
  if (measurement == nullptr) engine::setLastError(Error::BadHandle);
  return measurement;
}

// A measurement whose channel is gone has measured everything already: its tap finished
// the queue as it went.
void waitForWhatWasRead(const Measurement& measurement) {
  if (const auto beside = measurement.beside.lock()) beside->drain();
}

std::optional<double> query(const engine::LoudnessMeter& meter, DWORD mode) {
  const DWORD windowMs = mode >> 16;
  if (windowMs != 0) {
    if ((mode & 0xFFFF) != 0) return std::nullopt;
    return meter.window(windowMs);
  }
  switch (mode) {
    case BASS_LOUDNESS_GET_INTEGRATED: return meter.integrated();
    case BASS_LOUDNESS_GET_RANGE: {
      // A ratio, so that 20*log10 of it gives back the range in LU.
      const auto lu = meter.range();
      if (!lu) return std::nullopt;
      return std::pow(10.0, *lu / 20.0);
    }
    case BASS_LOUDNESS_GET_RANGE_LOW:
    case BASS_LOUDNESS_GET_RANGE_HIGH: {
      const auto edges = meter.rangeEdges();
      if (!edges) return std::nullopt;
      return mode == BASS_LOUDNESS_GET_RANGE_LOW ? edges->low : edges->high;
    }
    case BASS_LOUDNESS_GET_MAX_MOMENTARY: return meter.maxMomentary();
    case BASS_LOUDNESS_GET_MAX_SHORTTERM: return meter.maxShortTerm();
    case BASS_LOUDNESS_GET_PEAK: return meter.samplePeak();
    case BASS_LOUDNESS_GET_TRUEPEAK: return meter.truePeak();
    default: return std::nullopt;
  }
}

// The measurement of parts attached to target (the channel behind handle channel). Throws
// std::bad_alloc, or std::system_error when no thread can be started, leaving nothing behind.
HLOUDNESS startMeasurement(DWORD channel, engine::Channel& target, engine::LoudnessParts parts,
                           bool releasedWithChannel) {
  parts.finiteSamples = target.deliversFiniteSamples();
  std::shared_ptr<engine::LoudnessMeter> meter =
      engine::LoudnessMeter::create(target.format(), parts);
  if (meter == nullptr) return fail(Error::FileFormat, HLOUDNESS{0});
  auto tap = std::make_shared<MeasurementTap>(meter, releasedWithChannel);
  auto measurement = std::make_shared<Measurement>();
  measurement->channel = channel;
  measurement->releasedWithChannel = releasedWithChannel;
  measurement->meter = std::move(meter);
  auto beside = std::make_shared<engine::SideBySideTap>(tap, target.format().channels);
  measurement->tap = beside.get();
  measurement->beside = beside;
  const HLOUDNESS handle = measurements().add(std::move(measurement));
  try {
    target.attachTap(std::move(beside));
  } catch (const std::bad_alloc&) {
    measurements().remove(handle);
    throw;
  }
  tap->setHandle(handle);
  return succeed(handle);
}

// The process's pool for a measurement on up to threads threads, the caller's included: it
// has at least threads - 1 workers besides the caller (a batch's pool, whose workers call
// this, may have more). Null for one thread, or when no worker thread can be started.
pool::TaskPool* workersFor(unsigned threads) {
  if (threads <= 1) return nullptr;
  try {
    return &pool::sharedPool(threads - 1);
  } catch (const std::system_error&) {
    return nullptr;
  }
}

// While the caller reads for the measurement, its thread feeds the meter itself: the
// processors the caller allows measure the later parts instead of a thread beside it.
class MeterOnReadingThread {
 public:
  explicit MeterOnReadingThread(engine::SideBySideTap& tap) : tap_(tap) { tap_.setInline(true); }
  ~MeterOnReadingThread() { tap_.setInline(false); }
  MeterOnReadingThread(const MeterOnReadingThread&) = delete;
  MeterOnReadingThread& operator=(const MeterOnReadingThread&) = delete;

 private:
  engine::SideBySideTap& tap_;
};

// One of the meter's histories behind handle, copied by copy(meter) into values (at most count
// of them); the number of steps, or -1 with the error set.
template <typename Copy>
int copyHistory(HLOUDNESS handle, const float* values, DWORD count, Copy copy) {
  const auto measurement = findMeasurement(handle);
  if (measurement == nullptr) return -1;
  if (values == nullptr && count != 0) return fail(Error::Illegal, -1);
  waitForWhatWasRead(*measurement);
  const std::optional<std::size_t> steps = copy(*measurement->meter);
  if (!steps) return fail(Error::Illegal, -1);
  // More steps than an int holds would take some 6.8 years of audio.
  return succeed(static_cast<int>(std::min<std::size_t>(*steps, INT_MAX)));
}

// The measurement of parts attached to a live capture. Its measuring thread is the capture's
// own, so no thread is added beside it. Throws std::bad_alloc, leaving nothing behind.
HLOUDNESS startLiveMeasurement(DWORD capture, engine::LiveCapture& target,
                               engine::LoudnessParts parts, bool releasedWithChannel) {
  std::shared_ptr<engine::LoudnessMeter> meter =
      engine::LoudnessMeter::create(target.format(), parts);
  if (meter == nullptr) return fail(Error::FileFormat, HLOUDNESS{0});
  auto tap = std::make_shared<MeasurementTap>(meter, releasedWithChannel);
  auto measurement = std::make_shared<Measurement>();
  measurement->channel = capture;
  measurement->releasedWithChannel = releasedWithChannel;
  measurement->meter = std::move(meter);
  measurement->tap = tap.get();
  const HLOUDNESS handle = measurements().add(std::move(measurement));
  tap->setHandle(handle);
  try {
    target.attachTap(tap);
  } catch (const std::bad_alloc&) {
    tap->setHandle(0);
    measurements().remove(handle);
    throw;
  }
  return succeed(handle);
}

}  // namespace

HLOUDNESS BASS_Loudness_Start(DWORD channel, DWORD flags, int /*priority*/) {
  const auto capture = engine::findCapture(channel);
  auto target = capture != nullptr ? nullptr : engine::findChannel(channel);
  if (target == nullptr && capture == nullptr) return 0;
  if ((flags & ~(kMeasureFlags | BASS_LOUDNESS_NOPEAKHISTORY | BASS_LOUDNESS_AUTOFREE)) != 0 ||
      (flags & kMeasureFlags) == 0) {
    return fail(Error::Illegal, HLOUDNESS{0});
  }
  engine::LoudnessParts parts;
  parts.integrated = (flags & BASS_LOUDNESS_INTEGRATED) != 0;
  parts.range = (flags & BASS_LOUDNESS_RANGE) != 0;
  parts.samplePeak = (flags & BASS_LOUDNESS_PEAK) != 0;
  parts.truePeak = (flags & BASS_LOUDNESS_TRUEPEAK) != 0;
  parts.truePeakHistory = (flags & BASS_LOUDNESS_NOPEAKHISTORY) == 0;
  const bool releasedWithChannel = (flags & BASS_LOUDNESS_AUTOFREE) != 0;
  try {
    if (capture != nullptr)
      return startLiveMeasurement(channel, *capture, parts, releasedWithChannel);
    return startMeasurement(channel, *target, parts, releasedWithChannel);
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory, HLOUDNESS{0});
  } catch (const std::system_error&) {
    return fail(Error::OutOfMemory, HLOUDNESS{0});  // no thread to measure on
  }
}

BOOL BASS_Loudness_GetLevel(HLOUDNESS handle, DWORD mode, float* level) {
  const auto measurement = findMeasurement(handle);
  if (measurement == nullptr) return FALSE;
  if (level == nullptr) return fail(Error::Illegal, FALSE);
  waitForWhatWasRead(*measurement);
  std::optional<double> value;
  try {
    value = query(*measurement->meter, mode);
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory, FALSE);
  }
  if (!value) return fail(Error::Illegal, FALSE);
  *level = static_cast<float>(*value);
  return succeed(TRUE);
}

int BASS_Loudness_GetHistory(HLOUDNESS handle, DWORD windowMs, float* levels, DWORD count) {
  return copyHistory(handle, levels, count, [&](const engine::LoudnessMeter& meter) {
    return meter.history(windowMs, levels, count);
  });
}

int BASS_Loudness_GetTruePeakHistory(HLOUDNESS handle, float* peaks, DWORD count) {
  return copyHistory(handle, peaks, count, [&](const engine::LoudnessMeter& meter) {
    return meter.truePeakHistory(peaks, count);
  });
}

int BASS_Loudness_GetHistogram(HLOUDNESS handle, DWORD windowMs, BASS_LOUDNESS_BIN* bins,
                               DWORD count) {
  const auto measurement = findMeasurement(handle);
  if (measurement == nullptr) return -1;
  if (bins == nullptr && count != 0) return fail(Error::Illegal, -1);
  waitForWhatWasRead(*measurement);
  std::optional<meter::Histogram> histogram;
  try {
    histogram = measurement->meter->histogram(windowMs);
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory, -1);
  }
  if (!histogram) return fail(Error::Illegal, -1);
  const std::size_t copied = std::min<std::size_t>(count, histogram->size());
  for (std::size_t i = 0; i < copied; ++i) {
    const meter::HistogramBin& bin = (*histogram)[i];
    bins[i] = {bin.index, bin.count, bin.energy};
  }
  // One bin per 0.01 LU of spread: never near INT_MAX.
  return succeed(static_cast<int>(histogram->size()));
}

BOOL BASS_Loudness_GetHistogramLevel(const BASS_LOUDNESS_BIN* bins, DWORD count, DWORD mode,
                                     float* level) {
  if (level == nullptr || (bins == nullptr && count != 0)) return fail(Error::Illegal, FALSE);
  double value = 0.0;
  try {
    meter::Histogram histogram(count);
    for (DWORD i = 0; i < count; ++i) histogram[i] = {bins[i].index, bins[i].count, bins[i].energy};
    if (!meter::isWellFormed(histogram)) return fail(Error::Illegal, FALSE);
    switch (mode) {
      case BASS_LOUDNESS_GET_INTEGRATED: value = meter::gatedLoudness(histogram); break;
      case BASS_LOUDNESS_GET_RANGE:
      case BASS_LOUDNESS_GET_RANGE_LOW:
      case BASS_LOUDNESS_GET_RANGE_HIGH: {
        const meter::RangeEdges edges = meter::loudnessRangeEdges(histogram);
        // The range as a ratio, as BASS_Loudness_GetLevel gives it.
        value = mode == BASS_LOUDNESS_GET_RANGE ? std::pow(10.0, (edges.high - edges.low) / 20.0)
                : mode == BASS_LOUDNESS_GET_RANGE_LOW ? edges.low
                                                      : edges.high;
        break;
      }
      default: return fail(Error::Illegal, FALSE);
    }
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory, FALSE);
  }
  *level = static_cast<float>(value);
  return succeed(TRUE);
}

BOOL BASS_Loudness_Measure(HLOUDNESS handle, DWORD threads, LOUDNESSPROGRESSPROC* progress,
                           void* user) {
  const auto measurement = findMeasurement(handle);
  if (measurement == nullptr) return FALSE;
  // A live capture measures as it sounds: there is no end to read to.
  if (engine::findCapture(measurement->channel) != nullptr) return fail(Error::Illegal, FALSE);
  const auto channel = engine::findChannel(measurement->channel);
  const auto beside = measurement->beside.lock();
  if (channel == nullptr || beside == nullptr) return fail(Error::BadHandle, FALSE);
  if (!channel->isDecodeOnly()) return fail(Error::Illegal, FALSE);
  if (threads == 0) threads = machine::usableProcessors();
  engine::MeasureProgress reportTo;
  if (progress != nullptr) {
    reportTo = [progress, user](std::uint64_t done, std::uint64_t total) {
      return progress(done, total, user) != FALSE;
    };
  }
  try {
    const MeterOnReadingThread inlineMeter(*beside);
    const auto outcome = engine::measureToEnd(*channel, *measurement->meter, *beside, threads,
                                              workersFor(threads), reportTo);
    if (outcome == engine::MeasureOutcome::Stopped) return fail(Error::Unknown, FALSE);
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory, FALSE);
  }
  // A count left until now (BASS_STREAM_COUNT_BESIDE) fails as the open would have.
  if (const Error error = channel->lengthError(); error != Error::None) return fail(error, FALSE);
  // A block left unmeasured for want of memory would make the values wrong.
  waitForWhatWasRead(*measurement);
  if (measurement->meter->missedBlocks()) return fail(Error::OutOfMemory, FALSE);
  // Every part read the file the channel opened, but a write into that file while it was
  // read would leave levels of part old, part new data.
  if (channel->fileChanged()) return fail(Error::FileChanged, FALSE);
  return succeed(TRUE);
}

BOOL BASS_Loudness_Stop(HLOUDNESS handle) {
  const auto measurement = handle == 0 ? nullptr : measurements().remove(handle);
  if (measurement == nullptr) return fail(Error::BadHandle, FALSE);
  if (auto channel = engine::channelTable().find(measurement->channel)) {
    channel->detachTap(measurement->tap);
  } else if (auto capture = engine::findCapture(measurement->channel)) {
    capture->detachTap(measurement->tap);
  }
  return succeed(TRUE);
}
