// The C interface of BASS.h over the engine's channels: the C types, flags and error codes
// meet the engine's own here and nowhere else in the core.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "InterfaceErrors.h"
#include "audio/BASS.h"
#include "audio/engine/Engine.h"
#include "audio/engine/ErrorState.h"
#include "audio/engine/decode/FfmpegDecoder.h"
#include "audio/engine/decode/FileName.h"
#include "audio/engine/decode/ModuleDecoder.h"
#include "audio/engine/playback/Playback.h"

using engine::Error;
using engine::fail;
using engine::succeed;

namespace engine {

HandleTable<Channel>& channelTable() {
  static HandleTable<Channel> table;
  return table;
}

std::shared_ptr<Channel> findChannel(std::uint32_t handle) {
  auto channel = handle == 0 ? nullptr : channelTable().find(handle);
  if (channel == nullptr) setLastError(Error::BadHandle);
  return channel;
}

}  // namespace engine

namespace {

constexpr QWORD kFailedPosition = static_cast<QWORD>(-1);
constexpr DWORD kFailedDword = static_cast<DWORD>(-1);

// The creation flags the engine acts on, as its own options.
engine::ChannelOptions optionsOf(DWORD flags, bool isModule) {
  engine::ChannelOptions options;
  options.decodeOnly = (flags & BASS_STREAM_DECODE) != 0;
  options.floatSamples = (flags & BASS_SAMPLE_FLOAT) != 0;
  options.isModule = isModule;
  options.callerFlags = flags;
  return options;
}

DWORD registerChannel(engine::DecoderOpenResult opened, DWORD flags, bool isModule,
                      engine::Reopener reopen = {},
                      std::shared_ptr<const engine::SourceFile> file = {}) {
  if (opened.decoder == nullptr) return fail(opened.error, DWORD{0});
  auto channel = std::make_shared<engine::Channel>(
      std::move(opened.decoder), optionsOf(flags, isModule), std::move(reopen), std::move(file));
  return succeed(engine::channelTable().add(std::move(channel)));
}

// Runs call; when the engine runs out of memory (std::bad_alloc), reports
// Error::OutOfMemory and returns failed instead, since no exception may cross the C interface.
template <typename T, typename Call>
T orOutOfMemory(T failed, Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory, failed);
  }
}

// The channel whose sync procedure this thread is running, 0 when none. The engine runs
// the end syncs on its decode-ahead thread; a move, play, stop or free made from inside one
// goes to the engine's entry for that case.
thread_local DWORD syncRunningFor = 0;

// Marks the thread as running channel's sync procedure for the scope's life.
class SyncScope {
 public:
  explicit SyncScope(DWORD channel) : outer_(std::exchange(syncRunningFor, channel)) {}
  ~SyncScope() { syncRunningFor = outer_; }
  SyncScope(const SyncScope&) = delete;
  SyncScope& operator=(const SyncScope&) = delete;

 private:
  const DWORD outer_;
};

bool insideSync() { return syncRunningFor != 0; }
bool insideOwnSync(DWORD channel) { return syncRunningFor == channel; }

// A syncproc called as the engine's end sync function.
std::function<void(std::uint32_t)> endSyncCalling(SYNCPROC* proc, DWORD channel, void* user) {
  return [proc, channel, user](std::uint32_t sync) {
    const SyncScope scope(channel);
    proc(sync, channel, 0, user);
  };
}

}  // namespace

// The output is always the default device at the engine's own rate: the device, rate,
// flags, window and class arguments change nothing.
BOOL BASS_Init(int, DWORD, DWORD, void*, const void*) {
  return engine::playback::init() ? TRUE : FALSE;
}

BOOL BASS_Free() {
  const bool freed = insideSync() ? engine::playback::freeFromEndSync() : engine::playback::free();
  engine::channelTable().removeAll();
  return freed ? TRUE : FALSE;
}

int BASS_ErrorGetCode() { return engine::interfaceErrorCode(engine::lastError()); }

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
  return orOutOfMemory(HSTREAM{0}, [&]() -> HSTREAM {
    if (mem != 0 || offset != 0 || length != 0 || file == nullptr) {
      return fail(Error::Illegal, HSTREAM{0});
    }
    if ((flags & BASS_STREAM_DECODE) == 0 && !engine::playback::isInitialised()) {
      return fail(Error::NotInitialised, HSTREAM{0});
    }
    const std::string path = engine::pathFromInterface(file, (flags & BASS_UNICODE) != 0);
    auto opened = std::make_shared<engine::SourceFile>();
    if (const Error error = opened->open(path); error != Error::None) {
      return fail(error, HSTREAM{0});
    }
    // A measurement reads later parts of the file beside the channel (MeasureToEnd): of the
    // file opened here, whatever the name comes to stand for meanwhile.
    std::shared_ptr<const engine::SourceFile> source = std::move(opened);
    engine::Reopener reopen = [source] { return engine::openFfmpegDecoder(source); };
    const bool countBeside =
        (flags & BASS_STREAM_COUNT_BESIDE) != 0 && (flags & BASS_STREAM_DECODE) != 0;
    const auto count = countBeside ? engine::LengthCount::Later : engine::LengthCount::AtOpen;
    return registerChannel(engine::openFfmpegDecoder(source, count), flags, false,
                           std::move(reopen), source);
  });
}

HMUSIC BASS_MusicLoad(BOOL mem, const void* file, QWORD offset, DWORD length, DWORD flags,
                      DWORD freq) {
  return orOutOfMemory(HMUSIC{0}, [&]() -> HMUSIC {
    if (mem != 0 || offset != 0 || length != 0 || file == nullptr) {
      return fail(Error::Illegal, HMUSIC{0});
    }
    if ((flags & BASS_STREAM_DECODE) == 0 && !engine::playback::isInitialised()) {
      return fail(Error::NotInitialised, HMUSIC{0});
    }
    const DWORD rate = freq == BASS_MUSIC_OUTPUT_RATE ? BASS_OUTPUT_RATE : freq;
    if (rate == 0 || rate > engine::kMaxSampleRate) return fail(Error::Illegal, HMUSIC{0});
    const std::string path = engine::pathFromInterface(file, (flags & BASS_UNICODE) != 0);
    return registerChannel(engine::openModuleDecoder(path, static_cast<int>(rate)), flags, true);
  });
}

BOOL BASS_StreamFree(HSTREAM handle) {
  auto channel = handle == 0 ? nullptr : engine::channelTable().remove(handle);
  if (channel == nullptr) return fail(Error::BadHandle, FALSE);
  engine::playback::release(*channel);
  return succeed(TRUE);
}

BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info) {
  auto channel = engine::findChannel(handle);
  if (channel == nullptr) return FALSE;
  if (info == nullptr) return fail(Error::Illegal, FALSE);
  info->freq = static_cast<DWORD>(channel->format().sampleRate);
  info->chans = static_cast<DWORD>(channel->format().channels);
  info->flags = channel->options().callerFlags;
  const engine::SourceEncoding& encoding = channel->encoding();
  info->sourceBits = static_cast<DWORD>(std::max(encoding.bitsPerSample, 0));
  info->sourceFloat = encoding.floatSamples ? TRUE : FALSE;
  // Cut at a character's start, so what is kept stays valid UTF-8.
  std::size_t kept = std::min(encoding.codec.size(), sizeof info->codec - 1);
  while (kept > 0 && kept < encoding.codec.size() &&
         (static_cast<unsigned char>(encoding.codec[kept]) & 0xC0) == 0x80) {
    --kept;
  }
  std::memcpy(info->codec, encoding.codec.data(), kept);
  info->codec[kept] = '\0';
  return succeed(TRUE);
}

BOOL BASS_ChannelGetDamage(DWORD handle, QWORD* frames, double* seconds) {
  auto channel = engine::findChannel(handle);
  if (channel == nullptr) return FALSE;
  if (frames == nullptr || seconds == nullptr) return fail(Error::Illegal, FALSE);
  const engine::DamageCount damage = channel->damage();
  *frames = damage.frames;
  *seconds = static_cast<double>(damage.samples) / channel->format().sampleRate;
  return succeed(TRUE);
}

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) {
  auto channel = engine::findChannel(handle);
  if (channel == nullptr) return kFailedPosition;
  if (mode != BASS_POS_BYTE) return fail(Error::Illegal, kFailedPosition);
  const QWORD length = channel->lengthBytes();
  if (const Error error = channel->lengthError(); error != Error::None) {
    return fail(error, kFailedPosition);
  }
  return succeed(length);
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD bytes) {
  auto channel = engine::findChannel(handle);
  if (channel == nullptr) return -1.0;
  const double bytesPerSecond =
      static_cast<double>(channel->bytesPerFrame()) * channel->format().sampleRate;
  return succeed(static_cast<double>(bytes) / bytesPerSecond);
}

QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double seconds) {
  auto channel = engine::findChannel(handle);
  if (channel == nullptr) return kFailedPosition;
  if (!(seconds >= 0.0) || !std::isfinite(seconds)) return fail(Error::Illegal, kFailedPosition);
  const double frames = std::floor(seconds * channel->format().sampleRate);
  if (frames > 1e15) return fail(Error::Illegal, kFailedPosition);
  return succeed(static_cast<QWORD>(frames) * channel->bytesPerFrame());
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
  auto channel = engine::findChannel(handle);
  if (channel == nullptr) return kFailedPosition;
  if (mode != BASS_POS_BYTE) return fail(Error::Illegal, kFailedPosition);
  const std::int64_t frame =
      channel->isDecodeOnly() ? channel->readPosition() : engine::playback::heardPosition(*channel);
  return succeed(static_cast<QWORD>(frame) * channel->bytesPerFrame());
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD position, DWORD mode) {
  return orOutOfMemory(FALSE, [&]() -> BOOL {
    auto channel = engine::findChannel(handle);
    if (channel == nullptr) return FALSE;
    if (mode != BASS_POS_BYTE) return fail(Error::Illegal, FALSE);
    const QWORD frame = position / channel->bytesPerFrame();
    if (frame > static_cast<QWORD>(channel->lengthFrames())) return fail(Error::BadPosition, FALSE);
    const auto to = static_cast<std::int64_t>(frame);
    bool moved = false;
    if (channel->isDecodeOnly()) {
      moved = channel->setReadPosition(to);
    } else if (insideOwnSync(handle)) {
      moved = engine::playback::setPositionAfterEnd(*channel, to);
    } else {
      moved = engine::playback::setPosition(*channel, to);
    }
    return moved ? succeed(TRUE) : fail(Error::BadPosition, FALSE);
  });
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

DWORD BASS_ChannelIsActive(DWORD handle) {
  auto channel = engine::findChannel(handle);
  if (channel == nullptr) return BASS_ACTIVE_STOPPED;
  if (channel->isDecodeOnly()) {
    return succeed(channel->atEnd() ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING);
  }
  return succeed(engine::playback::isPlaying(*channel) ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED);
}

DWORD BASS_ChannelGetLevel(DWORD handle) {
  return orOutOfMemory(kFailedDword, [&]() -> DWORD {
    auto channel = engine::findChannel(handle);
    if (channel == nullptr) return kFailedDword;
    if (!channel->isDecodeOnly()) {
      std::uint32_t level = 0;
      if (!engine::playback::heardLevel(*channel, level)) return kFailedDword;
      return succeed(level);
    }
    bool ended = false;
    const DWORD level = channel->readLevel(ended);
    return ended ? fail(Error::Ended, kFailedDword) : succeed(level);
  });
}

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
  return orOutOfMemory(kFailedDword, [&]() -> DWORD {
    auto channel = engine::findChannel(handle);
    if (channel == nullptr) return kFailedDword;
    // Only plain byte counts; the top bits are reserved for other kinds of request.
    if (!channel->isDecodeOnly() || buffer == nullptr || length >= 0x40000000u) {
      return fail(Error::Illegal, kFailedDword);
    }
    if (channel->atEnd()) return fail(Error::Ended, kFailedDword);
    return succeed(channel->readBytes(buffer, length));
  });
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
