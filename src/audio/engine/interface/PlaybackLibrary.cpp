// The playback calls of the C interface (BASS.h): starting and ending the output, playing and
// stopping a channel, its end sync. Apart from the channel calls (Library.cpp) so that a
// program that never plays (the analyser) links no playback engine nor sound library: the
// channel calls reach playback through the edge BASS_Init installs (PlaybackEdge.h).
#include <cstdint>
#include <functional>
#include <memory>

#include "OrOutOfMemory.h"
#include "PlaybackEdge.h"
#include "SyncScope.h"
#include "audio/BASS.h"
#include "audio/engine/Engine.h"
#include "audio/engine/ErrorState.h"
#include "audio/engine/playback/Playback.h"

using engine::Error;
using engine::fail;
using engine::succeed;
using engine::interface::insideOwnSync;
using engine::interface::insideSync;
using engine::interface::orOutOfMemory;

namespace {

// What the channel calls need of the engine's playback.
class EnginePlayback final : public engine::interface::PlaybackEdge {
 public:
  bool isInitialised() const override { return engine::playback::isInitialised(); }
  void release(engine::Channel& channel) override { engine::playback::release(channel); }
  std::int64_t heardPosition(engine::Channel& channel) override {
    return engine::playback::heardPosition(channel);
  }
  bool setPosition(engine::Channel& channel, std::int64_t frame, bool afterEnd) override {
    return afterEnd ? engine::playback::setPositionAfterEnd(channel, frame)
                    : engine::playback::setPosition(channel, frame);
  }
  bool isPlaying(const engine::Channel& channel) override {
    return engine::playback::isPlaying(channel);
  }
  bool heardLevel(engine::Channel& channel, std::uint32_t& level) override {
    return engine::playback::heardLevel(channel, level);
  }
};

EnginePlayback& enginePlayback() {
  static EnginePlayback edge;
  return edge;
}

// A syncproc called as the engine's end sync function.
std::function<void(std::uint32_t)> endSyncCalling(SYNCPROC* proc, DWORD channel, void* user) {
  return [proc, channel, user](std::uint32_t sync) {
    const engine::interface::SyncScope scope(channel);
    proc(sync, channel, 0, user);
  };
}

}  // namespace

// The output is always the default device at the engine's own rate: the device, rate,
// flags, window and class arguments change nothing.
BOOL BASS_Init(int, DWORD, DWORD, void*, const void*) {
  engine::interface::installPlaybackEdge(enginePlayback());
  return engine::playback::init() ? TRUE : FALSE;
}

BOOL BASS_Free() {
  const bool freed = insideSync() ? engine::playback::freeFromEndSync() : engine::playback::free();
  engine::channelTable().removeAll();
  return freed ? TRUE : FALSE;
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
  return orOutOfMemory(FALSE, [&]() -> BOOL {
    auto channel = engine::findChannel(handle);
    if (channel == nullptr) return FALSE;
    if (channel->isDecodeOnly()) return fail(Error::Illegal, FALSE);
    bool played = false;
    if (insideOwnSync(handle)) {
      played = engine::playback::playAfterEnd(channel, restart != 0);
    } else if (insideSync()) {
      played = engine::playback::playFromAnotherEndSync(channel, restart != 0);
    } else {
      played = engine::playback::play(channel, restart != 0);
    }
    return played ? succeed(TRUE) : FALSE;
  });
}

BOOL BASS_ChannelStop(DWORD handle) {
  auto channel = engine::findChannel(handle);
  if (channel == nullptr) return FALSE;
  if (channel->isDecodeOnly()) return fail(Error::Illegal, FALSE);
  if (insideOwnSync(handle)) {
    engine::playback::stopAtEnd(*channel);
  } else {
    engine::playback::stop(*channel);
  }
  return succeed(TRUE);
}

// An end sync takes no parameter: param changes nothing.
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD, SYNCPROC* proc, void* user) {
  return orOutOfMemory(HSYNC{0}, [&]() -> HSYNC {
    auto channel = engine::findChannel(handle);
    if (channel == nullptr) return 0;
    if (proc == nullptr || type != (BASS_SYNC_END | BASS_SYNC_MIXTIME)) {
      return fail(Error::Illegal, HSYNC{0});
    }
    const HSYNC sync = engine::playback::addEndSync(channel, endSyncCalling(proc, handle, user));
    return sync != 0 ? succeed(sync) : HSYNC{0};
  });
}
