// A long file measured in parts at once (one file, several threads): the output is that of
// reading it straight through (-j 1), byte for byte, in every codec, with silence where the
// parts join; and a file saved over while it is measured is measured as the file opened, or,
// written in place, reported as changed.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CliFixtures.h"
#include "CliRunner.h"
#include "MeasureFile.h"
#include "ResultFields.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr double kSeconds = 64.0;

// Music with digital silence over the joins -j 4 and -j 3 make in 64 s (near 16, 32 and 48 s,
// and 21.3 and 42.7 s): one pause covering a join, one ending at a join, one starting at one.
bool silentAt(double seconds) {
  const double pauses[][2] = {{15.5, 16.5}, {31.0, 32.0}, {48.0, 49.0}, {20.8, 21.6}, {42.5, 43.2}};
  for (const auto& pause : pauses) {
    if (seconds >= pause[0] && seconds < pause[1]) return true;
  }
  return false;
}

fs::path writeMusicWithPauses(const fs::path& path) {
  const auto music = fixtures::music(kRate);
  fixtures::writeWav(
      path, {kRate, 2, static_cast<std::int64_t>(kSeconds * kRate),
             [music](std::int64_t frame, int channel) {
               return silentAt(static_cast<double>(frame) / kRate) ? 0.0 : music(frame, channel);
             }});
  return path;
}

TEST(Parts, EveryCodecMeasuresAsStraightThroughWithSilenceAtTheJoins) {
  struct Case {
    std::string file;
    std::string ffmpegArgs;
  };
  const Case cases[] = {
      {"music.m4a", "-c:a aac -b:a 128k"},          {"music.aac", "-c:a aac -b:a 128k -f adts"},
      {"music.ts", "-c:a mp2 -b:a 192k -f mpegts"}, {"music.opus", "-c:a libopus -b:a 128k"},
      {"music.mp3", "-c:a libmp3lame -b:a 192k"},   {"music.flac", "-c:a flac"},
      {"music.ogg", "-c:a libvorbis -q:a 5"},
  };
  fixtures::TempDir dir;
  const fs::path wav = writeMusicWithPauses(dir / "music.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = dir / c.file;
    fixtures::encode(wav, path, c.ffmpegArgs);
    const cli::CliRun straight =
        cli::runCli({"--json", "--timeline", "-j", "1", path.string()}, dir.path());
    ASSERT_EQ(straight.status, 0) << straight.err;
    for (const char* threads : {"4", "3"}) {
      const cli::CliRun inParts =
          cli::runCli({"--json", "--timeline", "-j", threads, path.string()}, dir.path());
      EXPECT_EQ(inParts.status, 0) << inParts.err;
      EXPECT_EQ(inParts.out, straight.out) << "-j " << threads;
    }
  }
}

// The numbers a result prints, and its timeline, for comparing two results.
std::vector<float> numbersOf(const analyse::FileMeasurement& result) {
  std::vector<float> numbers;
  for (const auto& field : analyse::resultFields()) numbers.push_back(field.value(result));
  if (result.timeline) {
    numbers.insert(numbers.end(), result.timeline->momentary.begin(),
                   result.timeline->momentary.end());
    numbers.insert(numbers.end(), result.timeline->shortTerm.begin(),
                   result.timeline->shortTerm.end());
  }
  return numbers;
}

// The same numbers as the machine formats print them, two decimals.
std::vector<std::string> printedNumbersOf(const analyse::FileMeasurement& result) {
  std::vector<std::string> printed;
  for (const float number : numbersOf(result)) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(number));
    printed.emplace_back(text);
  }
  return printed;
}

// The file saved over at the analyser's first progress report, when the later parts are
// already on their way: renamed over, it measures as the old file on one thread; written
// in place, it fails as changed, with words that say so.
TEST(Parts, AFileSavedOverWhileMeasured) {
  fixtures::TempDir dir;
  const fs::path oldCopy = dir / "old.wav";
  fixtures::writeMusicForJoins(oldCopy, false);
  const fs::path newFile = dir / "new.wav";
  fixtures::writeMusicForJoins(newFile, true);
  analyse::MeasureSettings straight;
  straight.withTimeline = true;
  straight.threads = 1;
  analyse::MeasureSettings inParts = straight;
  inParts.threads = 4;
  const analyse::FileMeasurement oldStraight = analyse::measureFile(oldCopy.string(), straight, {});
  const analyse::FileMeasurement oldInParts = analyse::measureFile(oldCopy.string(), inParts, {});
  ASSERT_TRUE(oldStraight.measured);
  ASSERT_TRUE(oldInParts.measured);

  const fs::path path = dir / "song.wav";
  struct Case {
    std::string name;
    std::function<void()> save;
    bool measured;
  };
  const Case cases[] = {
      {"renamed over",
       [&] {
         fs::copy_file(newFile, dir / "song.tmp");
         fs::rename(dir / "song.tmp", path);
       },
       true},
      {"written in place",
       [&] {
         const auto before = fs::last_write_time(path);
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(static_cast<std::streamoff>(fs::file_size(path) / 2));
         const std::vector<char> bytes(65536, 0x35);
         file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
         file.close();
         fs::last_write_time(path, before + std::chrono::seconds(2));
       },
       false},
  };
  for (const Case& c : cases) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(c.name + " on " + std::to_string(threads) + " threads");
      fs::copy_file(oldCopy, path, fs::copy_options::overwrite_existing);
      analyse::MeasureSettings settings = straight;
      settings.threads = threads;
      bool saved = false;
      const analyse::FileMeasurement result =
          analyse::measureFile(path.string(), settings, [&](std::uint64_t, std::uint64_t) {
            if (!saved) c.save();
            saved = true;
            return true;
          });
      ASSERT_TRUE(saved);
      EXPECT_FALSE(result.interrupted);
      ASSERT_EQ(result.measured, c.measured) << result.error;
      if (c.measured) {
        // Exactly the old file's, as measured undisturbed on as many threads; printed, as
        // reading it straight through prints them.
        EXPECT_EQ(numbersOf(result), numbersOf(threads == 1 ? oldStraight : oldInParts));
        EXPECT_EQ(printedNumbersOf(result), printedNumbersOf(oldStraight));
      } else {
        EXPECT_EQ(result.errorCode, BASS_ERROR_FILECHANGED);
        EXPECT_EQ(result.error, "the file changed while it was read; measure it again");
      }
    }
  }
}

}  // namespace
