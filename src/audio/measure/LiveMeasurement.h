// A live source measured as it sounds: a recording of one of the sound server's capture
// devices (BASS_RecordStart) with the loudness add-on on it, read as a file's measurement is
// (Measurement). The one live road of the window and the analyser; it speaks only the audio
// library's interface. One thread owns a LiveMeasurement; the capture and the meter run on the
// library's threads, so no call here waits for the device.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio/BASS.h"
#include "audio/measure/Measurement.h"

namespace measure {

// The capture devices the sound server offers, in its order; empty with the library's code
// in *error when no server is reached.
std::optional<std::vector<BASS_RECORDDEVICEINFO>> captureDevices(int* error = nullptr);

// The device of devices whose name is name, or null.
const BASS_RECORDDEVICEINFO* deviceNamed(const std::vector<BASS_RECORDDEVICEINFO>& devices,
                                         const std::string& name);

class LiveMeasurement {
 public:
  LiveMeasurement() = default;
  ~LiveMeasurement() { close(); }
  LiveMeasurement(const LiveMeasurement&) = delete;
  LiveMeasurement& operator=(const LiveMeasurement&) = delete;

  // Starts capturing device (a BASS_RECORDDEVICEINFO name; empty: the default input) and
  // measuring it. Returns 0 or the library's error code (BASS_ERROR_DEVICE: no server, or no
  // such device).
  int start(const std::string& device);
  // The same with a recording started already (BASS_RecordStart, by another thread, say),
  // which this takes over and frees. Returns 0 or the error code.
  int adopt(HRECORD record);
  // A new integration from now on: the values and the history start again. Returns 0 or
  // the error code.
  int reset();
  // While paused the device's audio is measured by nothing; the history has no steps for it.
  void setPaused(bool paused);
  bool paused() const { return paused_; }
  // A mono device's loudness as played on two loudspeakers (Measurement::setMonoAsTwoSpeakers).
  void setMonoAsTwoSpeakers(bool twoSpeakers) { measurement_.setMonoAsTwoSpeakers(twoSpeakers); }
  // Ends the capture: what was captured is measured, the values stay readable.
  void stopCapture();
  // Ends everything. Safe at any time.
  void close();

  bool running() const { return record_ != 0; }
  // The recording as it stands (device, rate, overruns, losses); empty once it is stopped.
  std::optional<BASS_RECORDSTATE> state() const;
  // Seconds of audio the present integration has measured (since start() or reset()).
  double measuredSeconds() const;
  // The values: level(), history(), maxima and the range band, as for a file.
  const Measurement& values() const { return measurement_; }

 private:
  HRECORD record_ = 0;
  Measurement measurement_;
  bool paused_ = false;
  DWORD rate_ = 0;             // Hz
  QWORD measuredAtStart_ = 0;  // the recording's measured frames when this integration began
  double measuredSecondsAtStop_ = 0.0;  // kept when the capture ends
};

}  // namespace measure
