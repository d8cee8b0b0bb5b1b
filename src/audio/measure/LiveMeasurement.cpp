#include "LiveMeasurement.h"

#include <cstring>

namespace measure {

std::optional<std::vector<BASS_RECORDDEVICEINFO>> captureDevices(int* error) {
  // The list may change between the two calls (a device plugged in): ask until it holds.
  for (;;) {
    const int count = BASS_RecordGetDevices(nullptr, 0);
    if (count < 0) {
      if (error != nullptr) *error = BASS_ErrorGetCode();
      return std::nullopt;
    }
    std::vector<BASS_RECORDDEVICEINFO> devices(static_cast<std::size_t>(count));
    const int again = BASS_RecordGetDevices(devices.data(), static_cast<DWORD>(count));
    if (again < 0) {
      if (error != nullptr) *error = BASS_ErrorGetCode();
      return std::nullopt;
    }
    if (again <= count) {
      devices.resize(static_cast<std::size_t>(again));
      return devices;
    }
  }
}

const BASS_RECORDDEVICEINFO* deviceNamed(const std::vector<BASS_RECORDDEVICEINFO>& devices,
                                         const std::string& name) {
  for (const auto& device : devices) {
    if (name == device.name) return &device;
  }
  return nullptr;
}

int LiveMeasurement::start(const std::string& device) {
  const HRECORD record = BASS_RecordStart(device.empty() ? nullptr : device.c_str(), 0);
  if (record == 0) {
    const int code = BASS_ErrorGetCode();
    close();
    return code;
  }
  return adopt(record);
}

int LiveMeasurement::adopt(HRECORD record) {
  close();
  record_ = record;
  BASS_RECORDSTATE recording{};
  BASS_RecordGetState(record_, &recording);
  rate_ = recording.freq;
  if (const int code = reset(); code != 0) {
    close();
    return code;
  }
  return 0;
}

int LiveMeasurement::reset() {
  if (record_ == 0) return BASS_ERROR_HANDLE;
  BASS_RECORDSTATE recording{};
  if (!BASS_RecordGetState(record_, &recording)) return BASS_ErrorGetCode();
  measuredAtStart_ = recording.measured;
  return measurement_.startLive(record_);
}

void LiveMeasurement::setPaused(bool paused) {
  paused_ = paused;
  if (record_ != 0) BASS_RecordPause(record_, paused ? TRUE : FALSE);
}

void LiveMeasurement::stopCapture() {
  if (record_ == 0) return;
  const HRECORD record = record_;
  record_ = 0;
  BASS_RecordFree(record);  // measures what is still queued before it returns
  measuredSecondsAtStop_ = 0.0;
  const auto history = measurement_.history();
  if (history) {
    measuredSecondsAtStop_ = static_cast<double>(history->momentary.size()) * history->stepSeconds;
  }
}

void LiveMeasurement::close() {
  if (record_ != 0) BASS_RecordFree(record_);
  record_ = 0;
  measurement_.close();
  paused_ = false;
  rate_ = 0;
  measuredAtStart_ = 0;
  measuredSecondsAtStop_ = 0.0;
}

std::optional<BASS_RECORDSTATE> LiveMeasurement::state() const {
  BASS_RECORDSTATE recording{};
  if (record_ == 0 || !BASS_RecordGetState(record_, &recording)) return std::nullopt;
  return recording;
}

double LiveMeasurement::measuredSeconds() const {
  const auto recording = state();
  if (!recording || rate_ == 0) return measuredSecondsAtStop_;
  return static_cast<double>(recording->measured - measuredAtStart_) / rate_;
}

}  // namespace measure
