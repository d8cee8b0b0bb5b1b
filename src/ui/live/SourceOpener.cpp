#include "ui/live/SourceOpener.h"

#include "audio/measure/LiveMeasurement.h"

namespace live {

SourceOpener::~SourceOpener() { cancel(); }

void SourceOpener::start(std::string device) {
  cancel();
  job_ = std::thread([this, device = std::move(device)] {
    OpenedSource opened;
    if (auto devices = measure::captureDevices()) {
      opened.listed = true;
      opened.devices = std::move(*devices);
    }
    opened.record = BASS_RecordStart(device.empty() ? nullptr : device.c_str(), 0);
    if (opened.record == 0) opened.error = BASS_ErrorGetCode();
    std::lock_guard lock(mutex_);
    result_ = std::move(opened);
    done_ = true;
  });
}

bool SourceOpener::busy() const {
  std::lock_guard lock(mutex_);
  return job_.joinable();
}

std::optional<OpenedSource> SourceOpener::take() {
  {
    std::lock_guard lock(mutex_);
    if (!done_) return std::nullopt;
  }
  job_.join();
  std::lock_guard lock(mutex_);
  done_ = false;
  auto taken = std::move(result_);
  result_.reset();
  return taken;
}

void SourceOpener::cancel() {
  if (job_.joinable()) job_.join();
  std::lock_guard lock(mutex_);
  if (result_ && result_->record != 0) BASS_RecordFree(result_->record);
  result_.reset();
  done_ = false;
}

}  // namespace live
