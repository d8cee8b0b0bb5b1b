#include "NormaliseJob.h"

#include "audio/LoudnessFormat.h"
#include "audio/measure/Measurement.h"

namespace ui {

NormaliseJob::NormaliseJob(measure::CopyRequest request)
    : worker_([this, request = std::move(request)] { run(request); }) {}

NormaliseJob::~NormaliseJob() {
  cancel();
  if (worker_.joinable()) worker_.join();
}

void NormaliseJob::run(const measure::CopyRequest& request) {
  const measure::CopyOutcome copy =
      measure::writeNormalisedCopy(request, [this](std::uint64_t done, std::uint64_t total) {
        if (total > 0) fraction_.store(static_cast<double>(done) / static_cast<double>(total));
        return !cancelled_.load();
      });
  outcome_.written = copy.written;
  outcome_.error = copy.error;
  outcome_.sampleFormat = copy.sampleFormat;
  outcome_.floatAsInteger = copy.floatAsInteger;
  if (copy.written && !cancelled_.load()) {
    // Measured as the window measures a load: the level the copy reached, not the one planned.
    measure::Measurement measurement;
    if (measurement.open(request.target.c_str()) == 0 && measurement.start() == 0 &&
        measurement.readToEnd(
            [this](std::uint64_t, std::uint64_t) { return !cancelled_.load(); })) {
      using loudness::Quantity;
      const auto integrated = measurement.level(Quantity::Integrated);
      const auto peak = measurement.level(Quantity::TruePeak);
      if (integrated && peak) {
        outcome_.measured = true;
        outcome_.integratedLufs = *integrated;
        outcome_.truePeakDbtp = loudness::shownValue(Quantity::TruePeak, *peak);
      }
    }
  }
  fraction_.store(1.0);
  finished_.store(true, std::memory_order_release);
}

}  // namespace ui
