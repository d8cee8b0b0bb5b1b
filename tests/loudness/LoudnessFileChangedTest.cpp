// BASS_Loudness_Measure on a file saved over while it is measured. Editors, sync tools and tag
// writers save by writing a new file and renaming it over the old: every part of the
// measurement, however many, reads the file the channel opened, so it measures as the old file
// alone. A file written in place (its size or modification time changes) cannot be measured as
// one file at all: the measurement fails with BASS_ERROR_FILECHANGED.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "LoudnessTestFiles.h"
#include "SameLevels.h"
#include "StreamFixtures.h"

using namespace loudness_test;

namespace {

namespace fs = std::filesystem;

constexpr DWORD kFourThreads = 4;
constexpr DWORD kStraight = 1;

const DWORD kModes[] = {BASS_LOUDNESS_GET_INTEGRATED,
                        BASS_LOUDNESS_GET_RANGE,
                        BASS_LOUDNESS_GET_PEAK,
                        BASS_LOUDNESS_GET_TRUEPEAK,
                        kShortTerm,
                        kMomentary};

struct Outcome {
  bool measured = false;
  int error = 0;              // BASS_ErrorGetCode() when not measured
  std::vector<float> values;  // kModes' levels, then the momentary history
};

// When the saving happens: before the measurement starts (the channel already open), or at
// the first progress report, with the later parts' threads started.
enum class When { AfterOpen, AtFirstProgress };

struct Saving {
  When when = When::AfterOpen;
  std::function<void()> save;
  bool done = false;

  static BOOL report(QWORD, QWORD, void* user) {
    auto& self = *static_cast<Saving*>(user);
    if (!self.done) {
      self.done = true;
      self.save();
    }
    return TRUE;
  }
};

Outcome measure(const fs::path& path, DWORD threads, Saving* saving = nullptr) {
  Outcome outcome;
  const HSTREAM channel = fixtures::openStream(path);
  EXPECT_NE(channel, 0u) << path;
  const HLOUDNESS handle = BASS_Loudness_Start(channel, kEverything, 0);
  EXPECT_NE(handle, 0u);
  if (saving != nullptr && saving->when == When::AfterOpen) {
    saving->done = true;
    saving->save();
  }
  const bool reportToSaving = saving != nullptr && saving->when == When::AtFirstProgress;
  outcome.measured =
      BASS_Loudness_Measure(handle, threads, reportToSaving ? &Saving::report : nullptr,
                            reportToSaving ? saving : nullptr) != FALSE;
  outcome.error = outcome.measured ? 0 : BASS_ErrorGetCode();
  if (outcome.measured) {
    for (const DWORD mode : kModes) outcome.values.push_back(levelOf(handle, mode));
    const int steps = BASS_Loudness_GetHistory(handle, BASS_LOUDNESS_MOMENTARY_MS, nullptr, 0);
    EXPECT_GT(steps, 0);
    std::vector<float> momentary(static_cast<std::size_t>(std::max(steps, 0)));
    BASS_Loudness_GetHistory(handle, BASS_LOUDNESS_MOMENTARY_MS, momentary.data(),
                             static_cast<DWORD>(steps));
    outcome.values.insert(outcome.values.end(), momentary.begin(), momentary.end());
  }
  EXPECT_TRUE(BASS_Loudness_Stop(handle));
  EXPECT_TRUE(BASS_StreamFree(channel));
  return outcome;
}

// Bytes written over the middle of the file's samples, the size kept.
void overwriteMiddle(const fs::path& path) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(fs::file_size(path) / 2));
  const std::vector<char> noise(65536, 0x35);
  file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
}

void append(const fs::path& path) {
  std::ofstream file(path, std::ios::app | std::ios::binary);
  const std::vector<char> zeros(4096, 0);
  file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

TEST(LoudnessFileChanged, RenamedOverMeasuresTheOldFileWrittenInPlaceFails) {
  fixtures::TempDir dir;
  // The old and the new file differ only in the level of some passages, so any part of the new
  // one read beside the old shows in the levels; the same length and format, and the same
  // frames around the joins, so nothing else tells.
  const fs::path oldCopy = dir / "old-copy.wav";
  fixtures::writeMusicForJoins(oldCopy, false);
  const fs::path newFile = dir / "new.wav";
  fixtures::writeMusicForJoins(newFile, true);
  const Outcome oldInParts = measure(oldCopy, kFourThreads);
  const Outcome oldStraight = measure(oldCopy, kStraight);
  ASSERT_TRUE(oldInParts.measured);
  ASSERT_TRUE(oldStraight.measured);
  ASSERT_GT(std::abs(oldStraight.values[0] - measure(newFile, kStraight).values[0]), 1.0);

  const fs::path path = dir / "song.wav";
  struct Case {
    std::string name;
    When when;
    std::function<void()> save;
    bool measured;  // else failed with BASS_ERROR_FILECHANGED
  };
  const Case cases[] = {
      {"renamed over after opening", When::AfterOpen,
       [&] {
         fs::copy_file(newFile, dir / "saving.tmp");
         fs::rename(dir / "saving.tmp", path);
       },
       true},
      {"renamed over while measured", When::AtFirstProgress,
       [&] {
         fs::copy_file(newFile, dir / "saving.tmp");
         fs::rename(dir / "saving.tmp", path);
       },
       true},
      {"grown in place", When::AtFirstProgress, [&] { append(path); }, false},
      // Written over in place, the size kept, the time moved on as any write moves it.
      {"written over in place", When::AtFirstProgress,
       [&] {
         const auto before = fs::last_write_time(path);
         overwriteMiddle(path);
         fs::last_write_time(path, before + std::chrono::seconds(2));
       },
       false},
      {"written over in place before the measurement", When::AfterOpen,
       [&] {
         const auto before = fs::last_write_time(path);
         overwriteMiddle(path);
         fs::last_write_time(path, before + std::chrono::seconds(2));
       },
       false},
  };
  for (const Case& c : cases) {
    for (const DWORD threads : {kStraight, kFourThreads}) {
      SCOPED_TRACE(c.name + " on " + std::to_string(threads) + " threads");
      fs::copy_file(oldCopy, path, fs::copy_options::overwrite_existing);
      Saving saving{c.when, c.save};
      const Outcome outcome = measure(path, threads, &saving);
      EXPECT_TRUE(saving.done);
      ASSERT_EQ(outcome.measured, c.measured) << "error " << outcome.error;
      if (!c.measured) {
        EXPECT_EQ(outcome.error, BASS_ERROR_FILECHANGED);
        continue;
      }
      // The old file's levels exactly as measuring it undisturbed on as many threads gives
      // them, and those of reading it straight through.
      EXPECT_EQ(outcome.values, threads == kStraight ? oldStraight.values : oldInParts.values);
      ASSERT_EQ(outcome.values.size(), oldStraight.values.size());
      for (std::size_t i = 0; i < outcome.values.size(); ++i) {
        EXPECT_TRUE(agree(outcome.values[i], oldStraight.values[i], 1e-5))
            << "value " << i << ": " << outcome.values[i] << " against " << oldStraight.values[i];
      }
    }
  }
  fs::remove(path);
}

}  // namespace
