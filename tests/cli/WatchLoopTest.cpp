// The watched folder's rules in the process: when a file counts as settled (SettlingFiles,
// with the time and the writer check given by the test), and the loop's answers to a file
// that changes while it is measured, to watches that run out and to events the kernel lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "CliFixtures.h"
#include "Deadlines.h"
#include "SettlingFiles.h"
#include "WatchLoop.h"
#include "audio/BASS.h"

namespace {

namespace fs = std::filesystem;
using analyse::SettlingFiles;
using analyse::Writers;
using std::chrono::milliseconds;

// What the writer check answers in the SettlingFiles tests.
Writers writersNow = Writers::None;
Writers fakeWriters(const std::string&) { return writersNow; }

class Settling : public testing::Test {
 protected:
  void SetUp() override { writersNow = Writers::None; }
  std::string file(const std::string& name, const std::string& content = "audio") {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }
  std::vector<std::string> readyAt(SettlingFiles& settling, SettlingFiles::Clock::duration at) {
    std::vector<std::string> paths;
    for (const auto& ready : settling.takeReady(t0_ + at)) paths.push_back(ready.path);
    return paths;
  }
  static constexpr milliseconds kSettle{500};
  fixtures::TempDir dir_;
  const SettlingFiles::Clock::time_point t0_ = SettlingFiles::Clock::now();
};

TEST_F(Settling, AClosedFileIsHandedOutOnceAfterTheSettleTime) {
  SettlingFiles settling(kSettle, &fakeWriters);
  const auto a = file("a.wav");
  settling.noteClosed(a, t0_);
  EXPECT_TRUE(readyAt(settling, milliseconds(499)).empty());
  EXPECT_EQ(readyAt(settling, milliseconds(500)), std::vector<std::string>{a});
  EXPECT_TRUE(readyAt(settling, milliseconds(2000)).empty()) << "handed out twice";
  EXPECT_FALSE(settling.nextCheck());
}

TEST_F(Settling, AWriterHoldingItOpenKeepsItWaiting) {
  SettlingFiles settling(kSettle, &fakeWriters);
  const auto a = file("a.wav");
  settling.noteWritten(a, t0_);
  writersNow = Writers::Some;
  EXPECT_TRUE(readyAt(settling, milliseconds(600)).empty());
  writersNow = Writers::None;
  // Looked at again a settle time after the last look.
  EXPECT_TRUE(readyAt(settling, milliseconds(1000)).empty());
  EXPECT_EQ(readyAt(settling, milliseconds(1100)), std::vector<std::string>{a});
}

TEST_F(Settling, WhereTheKernelCannotTellAWriteWaitsForTheClose) {
  writersNow = Writers::Unknown;
  SettlingFiles settling(kSettle, &fakeWriters);
  const auto a = file("a.wav");
  const auto b = file("b.wav");
  settling.noteWritten(a, t0_);
  settling.noteClosed(b, t0_);  // closed: no writer to wait for
  EXPECT_EQ(readyAt(settling, milliseconds(5000)), std::vector<std::string>{b});
  // Its time set while still open (as cp -p does before it closes) is no close.
  settling.noteTouched(a, t0_ + milliseconds(5500));
  EXPECT_TRUE(readyAt(settling, milliseconds(6000)).empty());
  settling.noteClosed(a, t0_ + milliseconds(6000));
  EXPECT_EQ(readyAt(settling, milliseconds(6500)), std::vector<std::string>{a});
}

TEST_F(Settling, AFileThatChangesWhileItWaitsSettlesFromTheChange) {
  SettlingFiles settling(kSettle, &fakeWriters);
  const auto a = file("a.wav", "short");
  settling.noteClosed(a, t0_);
  file("a.wav", "longer now");  // written again, its events not yet read
  EXPECT_TRUE(readyAt(settling, milliseconds(600)).empty());
  EXPECT_EQ(readyAt(settling, milliseconds(1100)), std::vector<std::string>{a});
}

TEST_F(Settling, AVersionHandledOrThereAtTheStartIsNotHandedOutAgain) {
  SettlingFiles settling(kSettle, &fakeWriters);
  const auto there = file("there.wav");
  const auto measured = file("measured.wav");
  settling.noteExisting(there);
  settling.noteClosed(measured, t0_);
  const auto ready = settling.takeReady(t0_ + kSettle);
  ASSERT_EQ(ready.size(), 1u);
  settling.handled(ready[0].path, ready[0].version);
  // Attributes changed, the versions not (a chmod): nothing; scanned again: nothing.
  ::chmod(there.c_str(), 0600);
  settling.noteClosed(there, t0_ + milliseconds(1000));
  settling.noteClosed(measured, t0_ + milliseconds(1000));
  settling.noteScanned(there, t0_ + milliseconds(1000));
  EXPECT_TRUE(readyAt(settling, milliseconds(2000)).empty());
  // Its time set: a new version.
  const timespec times[2] = {{0, UTIME_NOW}, {1'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, there.c_str(), times, 0), 0);
  settling.noteScanned(there, t0_ + milliseconds(3000));
  EXPECT_EQ(readyAt(settling, milliseconds(3500)), std::vector<std::string>{there});
}

TEST_F(Settling, AFileOrFolderGoneTakesWhatWaitsWithIt) {
  SettlingFiles settling(kSettle, &fakeWriters);
  const auto inside = file("album/one.wav");
  const auto sibling = file("album-notes/two.wav");  // shares the folder's name as a prefix
  const auto single = file("single.wav");
  for (const auto& path : {inside, sibling, single}) settling.noteClosed(path, t0_);
  settling.noteGone((dir_ / "album").string());
  settling.noteGone(single);
  EXPECT_EQ(readyAt(settling, kSettle), std::vector<std::string>{sibling});
}

TEST_F(Settling, FilesComeOutInTheOrderTheyBeganToWait) {
  SettlingFiles settling(kSettle, &fakeWriters);
  const auto z = file("z.wav");
  const auto a = file("a.wav");
  settling.noteClosed(z, t0_);
  settling.noteClosed(a, t0_ + milliseconds(1));
  settling.noteClosed(z, t0_ + milliseconds(2));  // a later event keeps its place
  EXPECT_EQ(readyAt(settling, milliseconds(600)), (std::vector<std::string>{z, a}));
}

// The loop on a real folder, with a measurement the test plays: each call's result carries
// its number as the integrated level.
class Loop : public testing::Test {
 protected:
  // Runs the loop on the test's thread while act() runs on another once the loop is ready;
  // stops when done() holds for the results so far, or a generous deadline passes.
  void run(analyse::WatchSettings settings, const analyse::WatchMeasure& measure,
           const std::function<void()>& act,
           const std::function<bool(const std::vector<std::string>&)>& done) {
    settings.folder = folder_.string();
    std::atomic<bool> ready{false};
    analyse::WatchLoop loop(
        settings, measure,
        [&](const std::string& path, const analyse::FileMeasurement& result) {
          std::lock_guard guard(mutex_);
          results_.push_back(fs::path(path).filename().string());
          levels_.push_back(result.levels[0]);
          return true;
        },
        [&](const std::string& line) {
          std::lock_guard guard(mutex_);
          notices_ += line + "\n";
          if (line.find("are not measured") != std::string::npos) ready = true;
        });
    std::thread actor([&] {
      while (!ready) std::this_thread::sleep_for(milliseconds(5));
      act();
    });
    const auto deadline =
        std::chrono::steady_clock::now() + fixtures::scaledDeadline(std::chrono::seconds(30));
    loop.run([&] {
      std::lock_guard guard(mutex_);
      return done(results_) || std::chrono::steady_clock::now() > deadline;
    });
    actor.join();
  }

  static analyse::FileMeasurement measuredAs(float level) {
    analyse::FileMeasurement result;
    result.measured = true;
    result.levels[0] = level;
    return result;
  }
  static bool has(const std::vector<std::string>& results, const std::string& name) {
    return std::find(results.begin(), results.end(), name) != results.end();
  }

  fixtures::TempDir dir_;
  const fs::path folder_ = [this] {
    fs::create_directory(dir_ / "in");
    return dir_ / "in";
  }();
  std::mutex mutex_;
  std::vector<std::string> results_;
  std::vector<float> levels_;
  std::string notices_;
};

TEST_F(Loop, AFileChangedWhileMeasuredIsMeasuredAgainOnceSettledNotReportedAsFailed) {
  analyse::WatchSettings settings;
  settings.settle = milliseconds(100);
  std::map<std::string, int> calls;
  const auto measure = [&](const std::string& path, const analyse::ProgressFunction&) {
    const std::string name = fs::path(path).filename();
    const int call = ++calls[name];
    if (call == 1 && name == "engine-saw-it.wav") {
      return analyse::failedMeasurement(BASS_ERROR_FILECHANGED, "changed");
    }
    if (call == 1 && name == "written-meanwhile.wav") {
      std::ofstream(path, std::ios::app) << "more";  // a writer appends while it is read
    }
    return measuredAs(static_cast<float>(call));
  };
  run(
      settings, measure,
      [&] {
        cli::writeSine(folder_ / "engine-saw-it.wav", -20, 0.1);
        cli::writeSine(folder_ / "written-meanwhile.wav", -20, 0.1);
      },
      [](const auto& results) { return results.size() >= 2; });
  ASSERT_EQ(results_, (std::vector<std::string>{"engine-saw-it.wav", "written-meanwhile.wav"}));
  EXPECT_EQ(levels_, (std::vector<float>{2.0f, 2.0f})) << "the second measurement's result";
}

TEST_F(Loop, WhenWatchesRunOutRescansFindTheFilesOfFoldersNotWatched) {
  analyse::WatchSettings settings;
  settings.settle = milliseconds(100);
  settings.maxWatches = 1;  // the folder itself only
  run(
      settings, [](const std::string&, const auto&) { return measuredAs(0); },
      [&] {
        fs::create_directory(folder_ / "sub");
        cli::writeSine(folder_ / "top.wav", -20, 0.1);
        std::this_thread::sleep_for(milliseconds(300));  // written after the folder was seen
        cli::writeSine(folder_ / "sub" / "late.wav", -20, 0.1);
      },
      [](const auto& results) { return has(results, "late.wav") && has(results, "top.wav"); });
  EXPECT_TRUE(has(results_, "late.wav"));
  EXPECT_TRUE(has(results_, "top.wav"));
  EXPECT_EQ(results_.size(), 2u);
  EXPECT_NE(notices_.find("the limit of inotify watches is reached"), std::string::npos)
      << notices_;
  EXPECT_NE(notices_.find("rescanning the folder every"), std::string::npos) << notices_;
}

TEST_F(Loop, EventsTheKernelLostAreMadeUpByARescan) {
  long queueLength = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queueLength;
  if (queueLength <= 0 || queueLength > (1 << 20)) GTEST_SKIP() << "queue length unknown";
  analyse::WatchSettings settings;
  settings.settle = milliseconds(100);
  std::mutex flood;
  std::condition_variable flooded;
  bool floodDone = false;
  std::atomic<bool> holding{false};
  const auto measure = [&](const std::string& path, const analyse::ProgressFunction&) {
    if (fs::path(path).filename() == "holds-the-loop.wav") {
      // The loop reads no event while it measures: the queue fills up meanwhile.
      holding = true;
      std::unique_lock lock(flood);
      flooded.wait(lock, [&] { return floodDone; });
    }
    return measuredAs(0);
  };
  run(
      settings, measure,
      [&] {
        const fs::path hidden[2] = {folder_ / ".a", folder_ / ".b"};
        for (const auto& path : hidden) std::ofstream{path};
        cli::writeSine(folder_ / "holds-the-loop.wav", -20, 0.1);
        while (!holding) std::this_thread::sleep_for(milliseconds(5));
        // Two names in turn, so the kernel merges no two events into one.
        for (long i = 0; i <= queueLength; ++i) ::chmod(hidden[i % 2].c_str(), 0600 | (i % 2));
        cli::writeSine(folder_ / "during-the-flood.wav", -20, 0.1);
        std::lock_guard guard(flood);
        floodDone = true;
        flooded.notify_all();
      },
      [](const auto& results) { return has(results, "during-the-flood.wav"); });
  EXPECT_TRUE(has(results_, "during-the-flood.wav"));
  EXPECT_NE(notices_.find("overflowed"), std::string::npos) << notices_;
}

}  // namespace
