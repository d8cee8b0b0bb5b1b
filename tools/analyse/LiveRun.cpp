#include "LiveRun.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "OutputStream.h"
#include "Progress.h"
#include "Report.h"
#include "ResultWriter.h"
#include "StopSignals.h"
#include "VerdictReport.h"
#include "audio/LoudnessFormat.h"
#include "audio/measure/LiveMeasurement.h"
#include "audio/measure/SilenceFloor.h"

namespace analyse {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kExitFailed = 1;
constexpr int kExitSignalBase = 128;
// How often the run looks at the clock and the stop signal, and redraws the status line.
constexpr std::chrono::milliseconds kTick{100};

void noServer() {
  std::fprintf(stderr,
               "vellacor-analyse: no sound server reached (PulseAudio, or PipeWire's PulseAudio "
               "service)\n");
}

// The running values (or the final ones) as a FileMeasurement, the form every output knows.
FileMeasurement resultOf(const measure::LiveMeasurement& live, bool withTimeline) {
  const measure::Measurement& values = live.values();
  FileMeasurement result;
  for (std::size_t i = 0; i < loudness::kAllQuantities.size(); ++i) {
    const auto level = values.level(loudness::kAllQuantities[i]);
    if (!level) return failedMeasurement(BASS_ErrorGetCode(), "the loudness query failed");
    result.levels[i] = *level;
  }
  const auto maxMomentary = values.maxMomentary();
  const auto maxShortTerm = values.maxShortTerm();
  if (!maxMomentary || !maxShortTerm) {
    return failedMeasurement(BASS_ErrorGetCode(), "the loudness query failed");
  }
  result.maxMomentary = *maxMomentary;
  result.maxShortTerm = *maxShortTerm;
  result.durationSeconds = live.measuredSeconds();
  if (withTimeline) {
    result.timeline = values.history();
    if (!result.timeline) {
      return failedMeasurement(BASS_ErrorGetCode(), "the loudness history query failed");
    }
    measure::silenceBelowFloor(result.timeline->momentary);
    measure::silenceBelowFloor(result.timeline->shortTerm);
  }
  result.measured = true;
  return result;
}

float shown(const FileMeasurement& result, std::size_t index) {
  return loudness::shownValue(loudness::kAllQuantities[index], result.levels[index]);
}

// One --jsonl line of the running values: the seconds since the start and those measured
// (less while the device was away), the six values, the maxima and the recording's overruns
// and state.
std::string runningLine(double elapsed, double measured, const FileMeasurement& result,
                        const BASS_RECORDSTATE& state) {
  std::string line = "{\"time_s\": " + jsonNumber(elapsed);
  line += ", \"measured_s\": " + jsonNumber(measured);
  line += ", \"momentary_lufs\": " + jsonNumber(shown(result, 2));
  line += ", \"short_term_lufs\": " + jsonNumber(shown(result, 1));
  line += ", \"integrated_lufs\": " + jsonNumber(shown(result, 0));
  line += ", \"loudness_range_lu\": " + jsonNumber(shown(result, 3));
  line += ", \"max_momentary_lufs\": " + jsonNumber(result.maxMomentary);
  line += ", \"max_short_term_lufs\": " + jsonNumber(result.maxShortTerm);
  line += ", \"true_peak_dbtp\": " + jsonNumber(shown(result, 5));
  line += ", \"overruns\": " + std::to_string(state.overruns);
  line += ", \"overrun_frames\": " + std::to_string(state.overrunFrames);
  line += ", \"connected\": " + std::string(state.connected ? "true" : "false") + "}\n";
  return line;
}

// A level for the status line, one decimal, "-inf" for silence.
std::string statusLevel(float value) {
  if (!std::isfinite(value)) return "  -inf";
  char text[16];
  std::snprintf(text, sizeof text, "%6.1f", static_cast<double>(value));
  return text;
}

std::string statusLine(double seconds, const FileMeasurement& result,
                       const BASS_RECORDSTATE& state) {
  const long whole = static_cast<long>(seconds);
  char time[32];
  std::snprintf(time, sizeof time, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  std::string line = std::string(time) + "  M" + statusLevel(shown(result, 2)) + "  S" +
                     statusLevel(shown(result, 1)) + "  I" + statusLevel(shown(result, 0)) +
                     " LUFS  LRA" + statusLevel(shown(result, 3)) + " LU  TPmax" +
                     statusLevel(shown(result, 5)) + " dBTP";
  if (state.overruns > 0) line += "  overruns " + std::to_string(state.overruns);
  if (!state.connected) line += "  device lost, retrying";
  return line;
}

// Warnings for standard error at the end: audio lost to overruns, the device's absences.
void reportLosses(const std::string& device, const BASS_RECORDSTATE& state, DWORD rate) {
  if (state.overruns > 0) {
    std::fprintf(stderr,
                 "vellacor-analyse: %s: warning: %u overrun(s): %.2f s of audio not measured\n",
                 device.c_str(), state.overruns,
                 rate > 0 ? static_cast<double>(state.overrunFrames) / rate : 0.0);
  }
  if (state.losses > 0) {
    std::fprintf(stderr, "vellacor-analyse: %s: warning: the device was lost %u time(s)%s\n",
                 device.c_str(), state.losses, state.connected ? "" : " and is still away");
  }
}

}  // namespace

int listDevices() {
  const auto devices = measure::captureDevices();
  if (!devices) {
    noServer();
    return kExitFailed;
  }
  for (const auto& device : *devices) {
    std::string notes;
    if (device.flags & BASS_RECORD_MONITOR) notes += ", monitor";
    if (device.flags & BASS_RECORD_DEFAULT) notes += ", default";
    std::printf("%s\t%u Hz, %u ch%s\t%s\n", device.name, device.freq, device.chans, notes.c_str(),
                device.description);
  }
  return std::fflush(stdout) == 0 ? 0 : kExitFailed;
}

int runLive(const Options& options, const std::vector<verdict::Specification>& chosen) {
  const auto devices = measure::captureDevices();
  if (!devices) {
    noServer();
    return kExitFailed;
  }
  if (options.device && measure::deviceNamed(*devices, *options.device) == nullptr) {
    std::fprintf(stderr,
                 "vellacor-analyse: no capture device named '%s' (--list-devices lists them)\n",
                 options.device->c_str());
    return kExitFailed;
  }
  measure::LiveMeasurement live;
  live.setMonoAsTwoSpeakers(options.monoAsTwoSpeakers);
  if (const int code = live.start(options.device.value_or("")); code != 0) {
    std::fprintf(stderr, "vellacor-analyse: %s: the device would not open (code %d)\n",
                 options.device.value_or("default input").c_str(), code);
    return kExitFailed;
  }
  const BASS_RECORDSTATE opened = *live.state();
  const std::string device = opened.device;

  catchStopSignals();
  OutputStream out(stdout);
  const bool statusShown = options.format == OutputFormat::Text && stderrIsTerminal();
  const Clock::time_point started = Clock::now();
  double nextLine = 1.0;  // seconds since the start at the next --jsonl line
  BASS_RECORDSTATE state = opened;
  for (;;) {
    std::this_thread::sleep_for(kTick);
    if (const auto now = live.state()) state = *now;
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    const bool ending =
        stopSignal() != 0 || (options.durationSeconds && elapsed >= *options.durationSeconds);
    if (ending) break;
    const double seconds = live.measuredSeconds();
    if (options.format == OutputFormat::JsonLines && elapsed >= nextLine) {
      out.write(runningLine(elapsed, seconds, resultOf(live, false), state));
      if (out.failed()) break;
      nextLine = std::floor(elapsed) + 1.0;
    }
    if (statusShown) {
      std::fprintf(stderr, "\r\033[K%s", statusLine(seconds, resultOf(live, false), state).c_str());
    }
  }
  if (statusShown) std::fputs("\r\033[K", stderr);
  if (const auto last = live.state()) state = *last;
  live.stopCapture();

  FileMeasurement result = resultOf(live, options.withTimeline);
  if (result.measured && !chosen.empty()) result.verdicts = judgeAll(chosen, result);
  bool failsSpecification = false;
  for (const auto& verdict : result.verdicts) failsSpecification |= verdict.pass == false;
  if (!out.failed()) {
    const auto writer =
        makeWriter(options.format, out, loudness::currentDecimalSeparator(), chosen);
    writer->begin();
    writer->write(device, result);
    writer->end();
  }
  out.finish();
  reportLosses(device, state, opened.freq);
  if (out.failed()) {
    std::fprintf(stderr, "vellacor-analyse: cannot write the results: %s\n", out.error().c_str());
    return kExitFailed;
  }
  if (const int signal = stopSignal(); signal != 0) return kExitSignalBase + signal;
  if (!result.measured) return kExitFailed;
  return failsSpecification ? kExitSpecificationFailed : 0;
}

}  // namespace analyse
