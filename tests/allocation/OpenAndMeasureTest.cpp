// Every C++ allocation of "open a short file, measure it to the end, free it" fails in turn:
// each run ends in BASS_ERROR_MEMORY from the call that met the failure, or in success with
// exactly the values of a run where nothing failed; never a crash or an exception through the
// C interface, and (under AddressSanitizer) nothing leaks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "CountedAllocation.h"
#include "audio/BASSloud.h"

namespace {

constexpr DWORD kEverything =
    BASS_LOUDNESS_INTEGRATED | BASS_LOUDNESS_RANGE | BASS_LOUDNESS_PEAK | BASS_LOUDNESS_TRUEPEAK;
constexpr DWORD kModes[] = {BASS_LOUDNESS_GET_INTEGRATED,    BASS_LOUDNESS_GET_RANGE,
                            BASS_LOUDNESS_GET_PEAK,          BASS_LOUDNESS_GET_TRUEPEAK,
                            BASS_LOUDNESS_GET_MAX_MOMENTARY, BASS_LOUDNESS_GET_MAX_SHORTTERM,
                            BASS_LOUDNESS_GET_RANGE_LOW,     BASS_LOUDNESS_GET_RANGE_HIGH};

// The most history steps a run keeps, reserved before the counting: 51.2 s.
constexpr int kMostSteps = 512;

struct Outcome {
  std::string failedCall;  // empty when every call succeeded
  int error = BASS_OK;     // BASS_ErrorGetCode after the failed call
  bool threw = false;      // an exception came out of failedCall
  std::vector<float> levels;
  std::vector<float> momentary;
};

// The steps after the file is open, each a call that may fail.
class Run {
 public:
  explicit Run(Outcome& outcome) : outcome_(outcome) {}

  // Runs attempt (true on success) as the call name.
  template <typename Attempt>
  bool call(const char* name, Attempt attempt) {
    current_ = name;
    const bool succeeded = attempt();
    if (!succeeded && outcome_.failedCall.empty()) {
      outcome_.failedCall = name;
      outcome_.error = BASS_ErrorGetCode();
    }
    return succeeded;
  }
  const char* current() const { return current_; }

 private:
  Outcome& outcome_;
  const char* current_ = "";
};

void measureAndRead(Run& run, Outcome& outcome, HLOUDNESS meter) {
  if (!run.call("BASS_Loudness_Measure",
                [&] { return BASS_Loudness_Measure(meter, 1, nullptr, nullptr) != 0; })) {
    return;
  }
  for (const DWORD mode : kModes) {
    float level = 0.0f;
    if (!run.call("BASS_Loudness_GetLevel",
                  [&] { return BASS_Loudness_GetLevel(meter, mode, &level) != 0; })) {
      return;
    }
    outcome.levels.push_back(level);
  }
  int steps = 0;
  if (!run.call("BASS_Loudness_GetHistory", [&] {
        steps = BASS_Loudness_GetHistory(meter, BASS_LOUDNESS_MOMENTARY_MS, nullptr, 0);
        return steps >= 0;
      })) {
    return;
  }
  if (!run.call("the history fits", [&] { return steps <= kMostSteps; })) return;
  outcome.momentary.resize(static_cast<std::size_t>(steps));
  run.call("BASS_Loudness_GetHistory", [&] {
    return BASS_Loudness_GetHistory(meter, BASS_LOUDNESS_MOMENTARY_MS, outcome.momentary.data(),
                                    static_cast<DWORD>(steps)) == steps;
  });
}

void openMeasureAndFree(Run& run, Outcome& outcome, const std::string& path, DWORD flags) {
  HSTREAM channel = 0;
  if (!run.call("BASS_StreamCreateFile", [&] {
        channel = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0,
                                        BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | flags);
        return channel != 0;
      })) {
    return;
  }
  HLOUDNESS meter = 0;
  if (run.call("BASS_Loudness_Start", [&] {
        meter = BASS_Loudness_Start(channel, kEverything, 0);
        return meter != 0;
      })) {
    measureAndRead(run, outcome, meter);
    run.call("BASS_Loudness_Stop", [&] { return BASS_Loudness_Stop(meter) != 0; });
  }
  run.call("BASS_StreamFree", [&] { return BASS_StreamFree(channel) != 0; });
}

// One run with allocation number failAt failing (0: none); allocations counts them all.
// flags: added to the channel's creation flags.
Outcome runFailing(long failAt, const std::string& path, long& allocations, DWORD flags) {
  Outcome outcome;
  // The test's own allocations come before the counting.
  outcome.levels.reserve(std::size(kModes));
  outcome.momentary.reserve(kMostSteps);
  Run run(outcome);
  allocation_test::startCounting(failAt);
  try {
    openMeasureAndFree(run, outcome, path, flags);
  } catch (...) {
    outcome.failedCall = run.current();
    outcome.threw = true;
  }
  allocations = allocation_test::stopCounting();
  return outcome;
}

// Fails each allocation of a run on path in turn (see the file's comment). uncounted: each
// run finds path changed (a modification time of its own), so that no length counted by an
// earlier run is kept for it.
void expectEveryAllocationFailsCleanly(const std::filesystem::path& path, DWORD flags,
                                       bool uncounted) {
  const auto modified = std::filesystem::last_write_time(path);
  const auto runFailing = [&](long failAt, long& allocations) {
    if (uncounted) std::filesystem::last_write_time(path, modified + std::chrono::seconds(failAt));
    return ::runFailing(failAt, path.string(), allocations, flags);
  };
  long cleanAllocations = 0;
  const Outcome clean = runFailing(0, cleanAllocations);
  ASSERT_EQ(clean.failedCall, "") << "error " << clean.error;
  ASSERT_EQ(clean.levels.size(), std::size(kModes));
  ASSERT_GT(cleanAllocations, 0);

  for (long failAt = 1;; ++failAt) {
    SCOPED_TRACE(testing::Message() << "allocation " << failAt << " of " << cleanAllocations);
    long allocations = 0;
    const Outcome outcome = runFailing(failAt, allocations);
    if (outcome.threw) {
      ADD_FAILURE() << "an exception came out of " << outcome.failedCall;
    } else if (outcome.failedCall.empty()) {
      // The failure met nothing that needed the memory, or came after the last allocation.
      EXPECT_EQ(outcome.levels, clean.levels);
      EXPECT_EQ(outcome.momentary, clean.momentary);
    } else {
      EXPECT_EQ(outcome.error, BASS_ERROR_MEMORY) << outcome.failedCall;
      EXPECT_NE(outcome.failedCall, "BASS_Loudness_Stop") << "a release must not fail";
      EXPECT_NE(outcome.failedCall, "BASS_StreamFree") << "a release must not fail";
    }
    if (allocations < failAt) break;  // nothing failed: every allocation has had its turn
    ASSERT_LT(failAt, 100 * cleanAllocations) << "the runs never come to an end";
  }
}

TEST(AllocationFailure, EveryAllocationOfOpenAndMeasureFailsCleanly) {
  fixtures::TempDir dir;
  const auto path = dir / "short.wav";
  // 300 ms: the measurement's steps, blocks and true peak all run, the sweep stays quick.
  fixtures::writeWav(path, {48000, 2, 14400, fixtures::sine(997.0, 48000, 0.5)});
  expectEveryAllocationFailsCleanly(path, 0, false);
}

// A file long enough for its count to be left to the measurement (BASS_STREAM_COUNT_BESIDE),
// read on one thread, so that the count runs when the length is first needed, on this one:
// the deferred count's own stream and its handing over fail cleanly too. 8 kHz mono keeps the
// 31 s quick to sweep.
TEST(AllocationFailure, EveryAllocationOfACountLeftToTheMeasurementFailsCleanly) {
  fixtures::TempDir dir;
  const auto path = dir / "long.wav";
  fixtures::writeWav(path, {8000, 1, 8000 * 31, fixtures::sine(997.0, 8000, 0.5)});
  expectEveryAllocationFailsCleanly(path, BASS_STREAM_COUNT_BESIDE, true);
}

}  // namespace
