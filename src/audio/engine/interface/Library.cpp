// The C interface of BASS.h over the engine's channels: the C types, flags and error codes
// meet the engine's own here and nowhere else in the core.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "InterfaceErrors.h"
#include "OrOutOfMemory.h"
#include "PlaybackEdge.h"
#include "SyncScope.h"
#include "audio/BASS.h"
#include "audio/engine/Engine.h"
#include "audio/engine/ErrorState.h"
#include "audio/engine/decode/FfmpegDecoder.h"
#include "audio/engine/decode/FileName.h"
#include "audio/engine/decode/ModuleDecoder.h"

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

using engine::interface::orOutOfMemory;

using engine::interface::PlaybackEdge;

bool playbackStarted() {
  const PlaybackEdge* playback = engine::interface::playbackEdge();
  return playback != nullptr && playback->isInitialised();
}

// The playback of a channel that plays: such a channel is made only once playback was
// initialised, which installed the edge.
PlaybackEdge& playing() {
  PlaybackEdge* playback = engine::interface::playbackEdge();
  assert(playback != nullptr);
  return *playback;
}

}  // namespace

int BASS_ErrorGetCode() { return engine::interfaceErrorCode(engine::lastError()); }

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
  return orOutOfMemory(HSTREAM{0}, [&]() -> HSTREAM {
    if (mem != 0 || offset != 0 || length != 0 || file == nullptr) {
      return fail(Error::Illegal, HSTREAM{0});
    }
    if ((flags & BASS_STREAM_DECODE) == 0 && !playbackStarted()) {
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
    if ((flags & BASS_STREAM_DECODE) == 0 && !playbackStarted()) {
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
  if (PlaybackEdge* playback = engine::interface::playbackEdge()) playback->release(*channel);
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
      channel->isDecodeOnly() ? channel->readPosition() : playing().heardPosition(*channel);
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
    } else {
      moved = playing().setPosition(*channel, to, engine::interface::insideOwnSync(handle));
    }
    return moved ? succeed(TRUE) : fail(Error::BadPosition, FALSE);
  });
}

DWORD BASS_ChannelIsActive(DWORD handle) {
  auto channel = engine::findChannel(handle);
  if (channel == nullptr) return BASS_ACTIVE_STOPPED;
  if (channel->isDecodeOnly()) {
    return succeed(channel->atEnd() ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING);
  }
  return succeed(playing().isPlaying(*channel) ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED);
}

DWORD BASS_ChannelGetLevel(DWORD handle) {
  return orOutOfMemory(kFailedDword, [&]() -> DWORD {
    auto channel = engine::findChannel(handle);
    if (channel == nullptr) return kFailedDword;
    if (!channel->isDecodeOnly()) {
      std::uint32_t level = 0;
      if (!playing().heardLevel(*channel, level)) return kFailedDword;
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
