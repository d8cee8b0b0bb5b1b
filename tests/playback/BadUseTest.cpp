// Playback calls used wrongly: on decoding channels, freed handles and 0; freeing a
// channel that plays; end syncs that free, stop, restart or end their own channel, start,
// stop or move another, or free the library. Clear codes, no crash, no hang.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "PlaybackFixtures.h"

using namespace playback_test;

namespace {

class BadUse : public testing::Test {
 protected:
  void SetUp() override {
    useAudioDriver("nonexistent");  // the silent clock: real time, no sound
    BASS_Init(-1, 48000, BASS_DEVICE_DEFAULT_FLAGS, nullptr, nullptr);
    fixtures::writeWav(path_, {48000, 2, 2400, fixtures::sine(440.0, 48000, 0.5)});
  }
  void TearDown() override { EXPECT_EQ(BASS_Free(), TRUE); }

  HSTREAM playable() {
    const HSTREAM stream = openStream(path_, kPlayStream);
    EXPECT_NE(stream, 0u);
    return stream;
  }

  fixtures::TempDir dir_;
  std::filesystem::path path_ = dir_ / "short.wav";
};

struct Call {
  const char* name;
  std::function<bool(DWORD)> failed;  // true when the call reported failure
};

TEST_F(BadUse, PlaybackCallsOnTheWrongHandleFailWithTheirCode) {
  const Call calls[] = {
      {"play", [](DWORD h) { return BASS_ChannelPlay(h, FALSE) == FALSE; }},
      {"stop", [](DWORD h) { return BASS_ChannelStop(h) == FALSE; }},
      {"get position", [](DWORD h) { return BASS_ChannelGetPosition(h, 0) == QWORD(-1); }},
      {"set position", [](DWORD h) { return BASS_ChannelSetPosition(h, 0, 0) == FALSE; }},
      {"set sync",
       [](DWORD h) {
         return BASS_ChannelSetSync(
                    h, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, [](HSYNC, DWORD, DWORD, void*) {},
                    nullptr) == 0;
       }},
      {"level", [](DWORD h) { return BASS_ChannelGetLevel(h) == DWORD(-1); }},
  };
  const HSTREAM decoder = openStream(path_, kDecodeFloat);
  const HSTREAM freed = playable();
  ASSERT_EQ(BASS_ChannelPlay(freed, FALSE), TRUE);
  ASSERT_EQ(BASS_StreamFree(freed), TRUE);
  const struct {
    const char* name;
    DWORD handle;
    int error;  // 0: the call is allowed on this handle
  } targets[] = {{"freed", freed, BASS_ERROR_HANDLE}, {"zero", 0, BASS_ERROR_HANDLE}};
  for (const auto& target : targets) {
    for (const Call& call : calls) {
      EXPECT_TRUE(call.failed(target.handle)) << call.name << " on " << target.name;
      EXPECT_EQ(BASS_ErrorGetCode(), target.error) << call.name << " on " << target.name;
    }
    EXPECT_EQ(BASS_ChannelIsActive(target.handle), BASS_ACTIVE_STOPPED);
  }
  for (const Call& call : {calls[0], calls[1]}) {
    EXPECT_TRUE(call.failed(decoder)) << call.name << " on a decoding channel";
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLEGAL) << call.name;
  }
  // Beyond the end of a playable channel.
  const HSTREAM stream = playable();
  ASSERT_EQ(BASS_ChannelPlay(stream, FALSE), TRUE);
  EXPECT_EQ(BASS_ChannelSetPosition(stream, BASS_ChannelGetLength(stream, 0) + 4, 0), FALSE);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
}

TEST_F(BadUse, FreeingAPlayingChannelLeavesTheOthersPlaying) {
  const HSTREAM first = playable();
  const HSTREAM second = playable();
  static std::atomic<int> loops{0};
  loops = 0;
  auto restart = [](HSYNC, DWORD channel, DWORD, void*) {
    BASS_ChannelSetPosition(channel, 0, 0);
    ++loops;
  };
  for (const HSTREAM stream : {first, second}) {
    ASSERT_NE(BASS_ChannelSetSync(stream, 0x40000002, 0, restart, nullptr), 0u);
    ASSERT_EQ(BASS_ChannelPlay(stream, FALSE), TRUE);
  }
  EXPECT_EQ(BASS_StreamFree(first), TRUE);
  EXPECT_EQ(BASS_ChannelIsActive(first), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
  const int before = loops;
  EXPECT_TRUE(waitUntil([&] { return loops >= before + 2; }));
  EXPECT_EQ(BASS_ChannelIsActive(second), BASS_ACTIVE_PLAYING);
}

struct SyncCase {
  const char* name;
  SYNCPROC* proc;
  bool channelSurvives;
  bool libraryFreed;  // the sync tried BASS_Free: every channel is gone afterwards
};

std::atomic<int> syncCalls{0};
std::atomic<BOOL> syncResult{FALSE};
std::atomic<int> syncError{0};

void record(BOOL result) {
  syncResult = result;
  syncError = BASS_ErrorGetCode();
  ++syncCalls;
}

TEST_F(BadUse, EndSyncsThatEndTheirOwnChannel) {
  const SyncCase cases[] = {
      {"frees its channel", [](HSYNC, DWORD c, DWORD, void*) { record(BASS_StreamFree(c)); }, false,
       false},
      {"stops its channel", [](HSYNC, DWORD c, DWORD, void*) { record(BASS_ChannelStop(c)); }, true,
       false},
      {"sets its own end",
       [](HSYNC, DWORD c, DWORD, void*) {
         record(BASS_ChannelSetPosition(c, BASS_ChannelGetLength(c, 0), 0));
       },
       true, false},
      {"sets nothing", [](HSYNC, DWORD, DWORD, void*) { record(TRUE); }, true, false},
      {"frees the library", [](HSYNC, DWORD, DWORD, void*) { record(BASS_Free()); }, false, true},
  };
  for (const SyncCase& c : cases) {
    SCOPED_TRACE(c.name);
    syncCalls = 0;
    const HSTREAM stream = playable();
    ASSERT_NE(BASS_ChannelSetSync(stream, 0x40000002, 0, c.proc, nullptr), 0u);
    ASSERT_EQ(BASS_ChannelPlay(stream, FALSE), TRUE);
    ASSERT_TRUE(waitUntil([] { return syncCalls > 0; }));
    ASSERT_TRUE(waitUntil([&] { return BASS_ChannelIsActive(stream) == BASS_ACTIVE_STOPPED; }));
    EXPECT_EQ(syncCalls, 1) << "called again for the same end";
    if (c.libraryFreed) {
      EXPECT_EQ(syncResult, FALSE);
      EXPECT_EQ(syncError, BASS_ERROR_ILLEGAL) << "the thread running the syncs cannot stop itself";
    } else {
      EXPECT_EQ(syncResult, TRUE);
    }
    EXPECT_EQ(BASS_ChannelGetPosition(stream, 0) != QWORD(-1), c.channelSurvives);
    if (c.channelSurvives) {
      EXPECT_EQ(BASS_ChannelGetPosition(stream, 0), BASS_ChannelGetLength(stream, 0));
      EXPECT_EQ(BASS_StreamFree(stream), TRUE);
    }
  }
}

TEST_F(BadUse, AnEndSyncThatRestartsItsOwnChannelLoops) {
  syncCalls = 0;
  const HSTREAM stream = playable();
  auto restart = [](HSYNC, DWORD c, DWORD, void*) { record(BASS_ChannelPlay(c, TRUE)); };
  ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, restart, nullptr),
            0u);
  ASSERT_EQ(BASS_ChannelPlay(stream, FALSE), TRUE);
  EXPECT_TRUE(waitUntil([] { return syncCalls >= 3; })) << "the channel plays round again";
  EXPECT_EQ(syncResult, TRUE);
  EXPECT_EQ(syncError, BASS_OK);
  EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PLAYING);
  EXPECT_EQ(BASS_StreamFree(stream), TRUE);
}

// What one channel's end sync does to another channel acts at once, as from any thread.
struct OtherChannel {
  std::atomic<DWORD> handle{0};
  std::atomic<int> ends{0};  // its own end syncs run
};
OtherChannel other;

TEST_F(BadUse, AnEndSyncStartsAnotherChannel) {
  syncCalls = 0;
  other.ends = 0;
  other.handle = playable();
  ASSERT_NE(BASS_ChannelSetSync(
                other.handle, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0,
                [](HSYNC, DWORD, DWORD, void*) { ++other.ends; }, nullptr),
            0u);
  const HSTREAM first = playable();
  auto startOther = [](HSYNC, DWORD, DWORD, void*) {
    record(BASS_ChannelPlay(other.handle, TRUE));
  };
  ASSERT_NE(BASS_ChannelSetSync(first, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, startOther, nullptr),
            0u);
  ASSERT_EQ(BASS_ChannelPlay(first, FALSE), TRUE);
  ASSERT_TRUE(waitUntil([] { return syncCalls > 0; }));
  EXPECT_EQ(syncResult, TRUE);
  EXPECT_TRUE(waitUntil([] { return other.ends > 0; })) << "the other channel played to its end";
  EXPECT_TRUE(waitUntil([] { return BASS_ChannelIsActive(other.handle) == BASS_ACTIVE_STOPPED; }));
  EXPECT_EQ(BASS_ChannelGetPosition(other.handle, 0), BASS_ChannelGetLength(other.handle, 0));
}

TEST_F(BadUse, AnEndSyncStopsAndMovesAnotherChannel) {
  syncCalls = 0;
  const auto longPath = dir_ / "long.wav";
  fixtures::writeWav(longPath, {48000, 2, 48000 * 10, fixtures::sine(440.0, 48000, 0.5)});
  other.handle = openStream(longPath, kPlayStream);
  ASSERT_NE(other.handle, 0u);
  ASSERT_EQ(BASS_ChannelPlay(other.handle, FALSE), TRUE);
  const HSTREAM first = playable();
  auto stopOther = [](HSYNC, DWORD, DWORD, void*) {
    const BOOL stopped = BASS_ChannelStop(other.handle);
    record(stopped && BASS_ChannelSetPosition(other.handle, 4 * 4800, 0) ? TRUE : FALSE);
  };
  ASSERT_NE(BASS_ChannelSetSync(first, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, stopOther, nullptr),
            0u);
  ASSERT_EQ(BASS_ChannelPlay(first, FALSE), TRUE);
  ASSERT_TRUE(waitUntil([] { return syncCalls > 0; }));
  EXPECT_EQ(syncResult, TRUE);
  EXPECT_EQ(BASS_ChannelIsActive(other.handle), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(BASS_ChannelGetPosition(other.handle, 0), QWORD{4 * 4800})
      << "stopped where the sync moved it, 100 ms in";
}

TEST(BadUseUninitialised, FreeWithoutInitSaysSo) {
  EXPECT_EQ(BASS_Free(), FALSE);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

}  // namespace
