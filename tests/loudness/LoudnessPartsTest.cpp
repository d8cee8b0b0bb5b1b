// BASS_Loudness_Measure: a file read in parts at once (each later part by a decoder and a
// meter of its own) measures as when it is read straight through, in every format, from
// wherever the channel stands, when it is damaged, stopped or freed on the way.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LoudnessTestFiles.h"
#include "SameLevels.h"
#include "pool/SharedPool.h"

using namespace loudness_test;

namespace {

constexpr int kRate = 44100;
// Four parts of 16 s: each longer than the shortest part the add-on splits off.
constexpr double kSeconds = 64.0;
constexpr DWORD kFourThreads = 4;
constexpr DWORD kStraight = 1;

struct Levels {
  std::vector<float> values;  // every level mode, in kModes' order
  std::vector<float> momentary, shortTerm;
  std::vector<float> truePeak;  // linear, per step
};

const DWORD kModes[] = {BASS_LOUDNESS_GET_INTEGRATED,
                        BASS_LOUDNESS_GET_RANGE,
                        BASS_LOUDNESS_GET_PEAK,
                        BASS_LOUDNESS_GET_TRUEPEAK,
                        kShortTerm,
                        kMomentary,
                        BASS_LOUDNESS_GET_WINDOW(1),
                        BASS_LOUDNESS_GET_WINDOW(1234),
                        BASS_LOUDNESS_GET_MAX_MOMENTARY,
                        BASS_LOUDNESS_GET_MAX_SHORTTERM,
                        BASS_LOUDNESS_GET_RANGE_LOW,
                        BASS_LOUDNESS_GET_RANGE_HIGH};

Levels levelsOf(HLOUDNESS handle) {
  Levels levels;
  for (const DWORD mode : kModes) levels.values.push_back(levelOf(handle, mode));
  for (auto [windowMs, history] : {std::pair{BASS_LOUDNESS_MOMENTARY_MS, &levels.momentary},
                                   std::pair{BASS_LOUDNESS_SHORTTERM_MS, &levels.shortTerm}}) {
    const int steps = BASS_Loudness_GetHistory(handle, windowMs, nullptr, 0);
    EXPECT_GT(steps, 0);
    history->resize(static_cast<std::size_t>(std::max(steps, 0)));
    BASS_Loudness_GetHistory(handle, windowMs, history->data(), static_cast<DWORD>(steps));
  }
  const int peakSteps = BASS_Loudness_GetTruePeakHistory(handle, nullptr, 0);
  EXPECT_GT(peakSteps, 0);
  levels.truePeak.resize(static_cast<std::size_t>(std::max(peakSteps, 0)));
  BASS_Loudness_GetTruePeakHistory(handle, levels.truePeak.data(), static_cast<DWORD>(peakSteps));
  return levels;
}

struct ProgressLog {
  std::vector<std::uint64_t> done;
  std::uint64_t total = 0;
  bool otherThread = false;
  std::thread::id caller = std::this_thread::get_id();
  std::size_t stopAfter = SIZE_MAX;  // calls

  static BOOL record(QWORD done, QWORD total, void* user) {
    auto& log = *static_cast<ProgressLog*>(user);
    log.done.push_back(done);
    log.total = total;
    log.otherThread |= std::this_thread::get_id() != log.caller;
    return log.done.size() < log.stopAfter ? TRUE : FALSE;
  }
};

// Opens path, reads skipSeconds of it through BASS_ChannelGetData, then measures the rest
// on threads threads, logging the progress to log when given. Checks that the channel stands
// at its end afterwards.
Levels measure(const std::filesystem::path& path, DWORD threads, double skipSeconds = 0,
               ProgressLog* log = nullptr) {
  const HSTREAM channel = fixtures::openStream(path);
  EXPECT_NE(channel, 0u) << path;
  const HLOUDNESS handle = BASS_Loudness_Start(channel, kEverything, 0);
  EXPECT_NE(handle, 0u);
  if (skipSeconds > 0) {
    std::vector<char> skipped(BASS_ChannelSeconds2Bytes(channel, skipSeconds));
    EXPECT_EQ(BASS_ChannelGetData(channel, skipped.data(), static_cast<DWORD>(skipped.size())),
              skipped.size());
  }
  EXPECT_TRUE(
      BASS_Loudness_Measure(handle, threads, log != nullptr ? &ProgressLog::record : nullptr, log))
      << "error " << BASS_ErrorGetCode();
  EXPECT_EQ(BASS_ChannelGetPosition(channel, BASS_POS_BYTE),
            BASS_ChannelGetLength(channel, BASS_POS_BYTE));
  char byte[8];
  EXPECT_EQ(BASS_ChannelGetData(channel, byte, sizeof byte), static_cast<DWORD>(-1));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
  Levels levels = levelsOf(handle);
  EXPECT_TRUE(BASS_Loudness_Stop(handle));
  EXPECT_TRUE(BASS_StreamFree(channel));
  return levels;
}

void expectSameLevels(const Levels& parts, const Levels& straight, double tolerance) {
  ASSERT_EQ(parts.values.size(), straight.values.size());
  for (std::size_t i = 0; i < parts.values.size(); ++i) {
    EXPECT_TRUE(agree(parts.values[i], straight.values[i], tolerance))
        << "mode 0x" << std::hex << kModes[i] << std::dec << ": " << parts.values[i]
        << " in parts, " << straight.values[i] << " straight through";
  }
  expectSameHistories(parts.momentary, parts.shortTerm, straight.momentary, straight.shortTerm,
                      tolerance);
  ASSERT_EQ(parts.truePeak.size(), straight.truePeak.size());
  for (std::size_t i = 0; i < parts.truePeak.size(); ++i) {
    ASSERT_TRUE(agree(parts.truePeak[i], straight.truePeak[i], tolerance))
        << "true peak of step " << i << ": " << parts.truePeak[i] << " in parts, "
        << straight.truePeak[i] << " straight through";
  }
}

class LoudnessParts : public testing::Test {
 protected:
  std::filesystem::path writeMusic(const std::string& name, double seconds = kSeconds) {
    const auto path = dir_ / name;
    fixtures::writeWav(
        path, {kRate, 2, static_cast<std::int64_t>(seconds * kRate), fixtures::music(kRate)});
    return path;
  }
  fixtures::TempDir dir_;
};

TEST_F(LoudnessParts, EveryFormatMeasuresInPartsAsStraightThrough) {
  struct Case {
    std::string file;
    std::string ffmpegArgs;  // empty: the WAV itself
    double tolerance;
  };
  const auto wav = writeMusic("music.wav");
  const Case cases[] = {
      {"music.wav", "", 1e-5},
      {"music.flac", "-c:a flac", 1e-5},
      {"music.mp3", "-c:a libmp3lame -b:a 192k", 1e-5},
      {"music.ogg", "-c:a libvorbis -q:a 5", 1e-5},
      {"music.opus", "-c:a libopus -b:a 128k", 1e-5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto path = dir_ / c.file;
    if (!c.ffmpegArgs.empty()) fixtures::encode(wav, path, c.ffmpegArgs);
    const Levels straight = measure(path, kStraight);
    expectSameLevels(measure(path, kFourThreads), straight, c.tolerance);
    // From wherever the channel stands: the meter counts from there.
    expectSameLevels(measure(path, kFourThreads, 2.5), measure(path, kStraight, 2.5), c.tolerance);
  }
}

// A file damaged on the way: a stretch of zeros over its packets, in the first part or a
// later one. FLAC ends where the damage starts; MP3 drops the damaged frames, so the frames
// after them come earlier than their timestamps say, and a later part's decoder, placed by
// timestamp, would not give the frames reading straight through gives: such a part is found
// out by its frames before the join and read by the channel instead. The levels are those of
// reading straight through.
TEST_F(LoudnessParts, ADamagedFileMeasuresAsItReadsStraightThrough) {
  const auto wav = writeMusic("music.wav");
  for (const std::string format : {"flac", "mp3"}) {
    const auto whole = dir_ / ("whole." + format);
    fixtures::encode(wav, whole, format == "flac" ? "-c:a flac" : "-c:a libmp3lame -b:a 192k");
    const auto size = std::filesystem::file_size(whole);
    for (const double at : {0.3, 0.7}) {
      SCOPED_TRACE(format + " damaged at " + std::to_string(at));
      const auto damaged = dir_ / ("damaged." + format);
      std::filesystem::copy_file(whole, damaged, std::filesystem::copy_options::overwrite_existing);
      std::FILE* file = std::fopen(damaged.c_str(), "r+b");
      ASSERT_NE(file, nullptr);
      std::fseek(file, static_cast<long>(static_cast<double>(size) * at), SEEK_SET);
      const std::vector<char> zeros(65536, 0);
      std::fwrite(zeros.data(), 1, zeros.size(), file);
      std::fclose(file);
      ProgressLog log;
      expectSameLevels(measure(damaged, kFourThreads, 0, &log), measure(damaged, kStraight), 1e-5);
      // The parts read again by the channel hold the count back; it never goes back.
      EXPECT_TRUE(std::is_sorted(log.done.begin(), log.done.end()));
      ASSERT_FALSE(log.done.empty());
      EXPECT_EQ(log.done.back(), log.total);
    }
  }
}

TEST_F(LoudnessParts, ProgressCountsToTheLengthOnTheCallingThreadAndCanStop) {
  const auto path = writeMusic("music.wav");
  const Levels straight = measure(path, kStraight);

  const HSTREAM channel = fixtures::openStream(path);
  const HLOUDNESS handle = BASS_Loudness_Start(channel, kEverything | BASS_LOUDNESS_AUTOFREE, 0);
  ASSERT_NE(handle, 0u);
  const QWORD length = BASS_ChannelGetLength(channel, BASS_POS_BYTE);

  ProgressLog stopped;
  stopped.stopAfter = 3;
  EXPECT_FALSE(BASS_Loudness_Measure(handle, kFourThreads, &ProgressLog::record, &stopped));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_UNKNOWN);
  EXPECT_EQ(stopped.done.size(), 3u);
  const QWORD stoppedAt = BASS_ChannelGetPosition(channel, BASS_POS_BYTE);
  EXPECT_LT(stoppedAt, length);

  // Called again, it reads on from where it stopped: nothing is lost or counted twice.
  ProgressLog resumed;
  EXPECT_TRUE(BASS_Loudness_Measure(handle, kFourThreads, &ProgressLog::record, &resumed));
  ASSERT_FALSE(resumed.done.empty());
  EXPECT_FALSE(resumed.otherThread);
  EXPECT_TRUE(std::is_sorted(resumed.done.begin(), resumed.done.end()));
  EXPECT_EQ(resumed.total, length);
  EXPECT_EQ(stoppedAt + resumed.done.back(), length);
  expectSameLevels(levelsOf(handle), straight, 1e-5);

  // At the end already: nothing to read, and no progress to report.
  ProgressLog atEnd;
  EXPECT_TRUE(BASS_Loudness_Measure(handle, kFourThreads, &ProgressLog::record, &atEnd));
  EXPECT_TRUE(atEnd.done.empty());
  EXPECT_TRUE(BASS_StreamFree(channel));
}

// Two measurements on one channel each see every frame: the channel then reads straight
// through, as no later part could feed both.
TEST_F(LoudnessParts, EveryMeasurementOnTheChannelSeesEveryFrame) {
  const auto path = writeMusic("music.wav");
  const Levels straight = measure(path, kStraight);
  const HSTREAM channel = fixtures::openStream(path);
  const HLOUDNESS first = BASS_Loudness_Start(channel, kEverything, 0);
  const HLOUDNESS second = BASS_Loudness_Start(channel, kEverything, 0);
  ASSERT_NE(second, 0u);
  EXPECT_TRUE(BASS_Loudness_Measure(first, kFourThreads, nullptr, nullptr));
  expectSameLevels(levelsOf(first), straight, 1e-5);
  expectSameLevels(levelsOf(second), straight, 1e-5);
  EXPECT_TRUE(BASS_Loudness_Stop(first));
  EXPECT_TRUE(BASS_Loudness_Stop(second));
  EXPECT_TRUE(BASS_StreamFree(channel));
}

TEST_F(LoudnessParts, RefusesAHandleThatMeasuresNothing) {
  const auto path = writeMusic("short.wav", 1.0);
  const HSTREAM channel = fixtures::openStream(path);
  const HLOUDNESS stopped = BASS_Loudness_Start(channel, kEverything, 0);
  ASSERT_TRUE(BASS_Loudness_Stop(stopped));
  const HLOUDNESS freed = BASS_Loudness_Start(channel, kEverything | BASS_LOUDNESS_AUTOFREE, 0);
  ASSERT_TRUE(BASS_StreamFree(channel));
  for (const HLOUDNESS handle : {HLOUDNESS{0}, stopped, freed, freed + 1000}) {
    SCOPED_TRACE(handle);
    EXPECT_FALSE(BASS_Loudness_Measure(handle, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  }
}

// The channel freed while its parts are read, from another thread: the reading finishes on
// what it holds, the parts' threads end, and the handle goes with the channel.
TEST_F(LoudnessParts, FreeingTheChannelInTheMiddleOfTheReadIsSafe) {
  const auto path = writeMusic("music.wav");
  const HSTREAM channel = fixtures::openStream(path);
  const HLOUDNESS handle = BASS_Loudness_Start(channel, kEverything | BASS_LOUDNESS_AUTOFREE, 0);
  ASSERT_NE(handle, 0u);
  struct FreeOnce {
    HSTREAM channel;
    std::atomic<bool> freed{false};
    static BOOL call(QWORD, QWORD, void* user) {
      auto& self = *static_cast<FreeOnce*>(user);
      if (!self.freed.exchange(true)) {
        std::thread([&self] { EXPECT_TRUE(BASS_StreamFree(self.channel)); }).join();
      }
      return TRUE;
    }
  } freeOnce{channel};
  BASS_Loudness_Measure(handle, kFourThreads, &FreeOnce::call, &freeOnce);
  EXPECT_TRUE(freeOnce.freed.load());
  float level = 0.0f;
  EXPECT_FALSE(BASS_Loudness_GetLevel(handle, BASS_LOUDNESS_GET_INTEGRATED, &level));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// The threads of this process, as the system lists them.
std::size_t threadCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// Threads 0 means one thread per processor this process may run on: under an affinity of one
// processor (taskset -c 0, a container's share) a long file is read straight through, not in
// parts that would only take turns on that processor. The parts are measured by the
// process's one pool of workers, threads - 1 of them beside the caller: started when first
// needed, grown for a call that allows more, and never a thread started per measurement. The
// cases run in the order in which the pool grows; an earlier test in the same process may
// have grown it already.
TEST_F(LoudnessParts, ZeroThreadsMeansOnePartPerProcessorOfTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  const std::size_t processors = static_cast<std::size_t>(CPU_COUNT(&all));
  struct Case {
    const char* name;
    DWORD threads;
    const cpu_set_t* affinity;
    std::size_t workers;  // the pool's workers once measured
  };
  const Case cases[] = {
      {"0 threads on one processor", 0, &one, 0},
      {"1 thread on every processor", kStraight, &all, 0},
      {"4 threads on one processor", kFourThreads, &one, 3},  // asked for: still parts
      {"4 threads again", kFourThreads, &all, 3},             // the same workers
      {"0 threads on every processor", 0, &all, std::max<std::size_t>(3, processors - 1)},
  };
  const auto path = writeMusic("music.wav");
  std::size_t workers = pool::sharedPool(1).workers();
  const std::size_t withoutPool = threadCount() - workers;
  for (const Case& c : cases) {
    workers = std::max(workers, c.workers);
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::sched_setaffinity(0, sizeof(cpu_set_t), c.affinity), 0);
    const HSTREAM channel = fixtures::openStream(path);
    const HLOUDNESS handle = BASS_Loudness_Start(channel, kEverything, 0);
    ASSERT_NE(handle, 0u);
    struct MostThreads {
      std::size_t most = threadCount();
      static BOOL record(QWORD, QWORD, void* user) {
        auto& self = *static_cast<MostThreads*>(user);
        self.most = std::max(self.most, threadCount());
        return TRUE;
      }
    } seen;
    EXPECT_TRUE(BASS_Loudness_Measure(handle, c.threads, &MostThreads::record, &seen));
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(seen.most, withoutPool + workers);
    EXPECT_EQ(threadCount(), withoutPool + workers);  // the workers stay for the next file
    EXPECT_TRUE(BASS_Loudness_Stop(handle));
    EXPECT_TRUE(BASS_StreamFree(channel));
  }
}

}  // namespace
