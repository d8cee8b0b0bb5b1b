// The recording calls of BASS.h over the engine's live captures (capture/LiveCapture) and
// the sound server's devices (capture/PulseCapture).
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "audio/BASS.h"
#include "audio/engine/ErrorState.h"
#include "audio/engine/capture/Captures.h"
#include "audio/engine/capture/PulseCapture.h"

using engine::Error;
using engine::fail;
using engine::succeed;

namespace engine {

// Never destroyed, as the measurements' table is not: a capture still running while the
// program exits keeps its measuring thread's objects.
HandleTable<LiveCapture>& captureTable() {
  static auto* table = new HandleTable<LiveCapture>;
  return *table;
}

std::shared_ptr<LiveCapture> findCapture(std::uint32_t handle) {
  return handle == 0 ? nullptr : captureTable().find(handle);
}

}  // namespace engine

namespace {

// Copies text into a field of BASS_RECORD_NAME_BYTES, cut at a whole UTF-8 character.
void copyName(char (&field)[BASS_RECORD_NAME_BYTES], const std::string& text) {
  std::size_t length = std::min<std::size_t>(text.size(), BASS_RECORD_NAME_BYTES - 1);
  while (length > 0 && length < text.size() &&
         (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
    --length;
  }
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

}  // namespace

int BASS_RecordGetDevices(BASS_RECORDDEVICEINFO* devices, DWORD count) {
  if (devices == nullptr && count != 0) return fail(Error::Illegal, -1);
  try {
    const auto listed = engine::listPulseDevices();
    if (!listed) return fail(Error::NoDevice, -1);
    const std::size_t copied = std::min<std::size_t>(count, listed->size());
    for (std::size_t i = 0; i < copied; ++i) {
      const auto& device = (*listed)[i];
      BASS_RECORDDEVICEINFO& info = devices[i];
      copyName(info.name, device.name);
      copyName(info.description, device.description);
      info.freq = static_cast<DWORD>(device.sampleRate);
      info.chans = static_cast<DWORD>(device.channels);
      info.flags = (device.monitor ? BASS_RECORD_MONITOR : 0) |
                   (device.defaultInput ? BASS_RECORD_DEFAULT : 0);
    }
    return succeed(static_cast<int>(std::min<std::size_t>(listed->size(), INT_MAX)));
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory, -1);
  }
}

HRECORD BASS_RecordStart(const char* device, DWORD flags) {
  if (flags != 0) return fail(Error::Illegal, HRECORD{0});
  try {
    bool reached = false;
    const auto found = engine::findPulseDevice(device != nullptr ? device : "", reached);
    if (!found) return fail(Error::NoDevice, HRECORD{0});
    if (found->channels < 1 || found->channels > engine::kMaxCaptureChannels ||
        found->sampleRate <= 0) {
      return fail(Error::FileFormat, HRECORD{0});
    }
    auto capture = engine::LiveCapture::start(*found, &engine::openPulseCapture);
    if (capture == nullptr) return fail(Error::NoDevice, HRECORD{0});
    return succeed(engine::captureTable().add(std::move(capture)));
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory, HRECORD{0});
  } catch (const std::system_error&) {
    return fail(Error::OutOfMemory, HRECORD{0});
  }
}

BOOL BASS_RecordGetState(HRECORD handle, BASS_RECORDSTATE* state) {
  const auto capture = engine::findCapture(handle);
  if (capture == nullptr) return fail(Error::BadHandle, FALSE);
  if (state == nullptr) return fail(Error::Illegal, FALSE);
  const engine::CaptureCounts counts = capture->counts();
  state->freq = static_cast<DWORD>(capture->format().sampleRate);
  state->chans = static_cast<DWORD>(capture->format().channels);
  state->captured = counts.captured;
  state->measured = counts.measured;
  state->overrunFrames = counts.overrunFrames;
  state->overruns = counts.overruns;
  state->losses = counts.losses;
  state->reopened = counts.reopened;
  state->connected = counts.connected ? TRUE : FALSE;
  state->paused = capture->paused() ? TRUE : FALSE;
  copyName(state->device, capture->device().name);
  return succeed(TRUE);
}

BOOL BASS_RecordPause(HRECORD handle, BOOL paused) {
  const auto capture = engine::findCapture(handle);
  if (capture == nullptr) return fail(Error::BadHandle, FALSE);
  capture->setPaused(paused != FALSE);
  return succeed(TRUE);
}

BOOL BASS_RecordFree(HRECORD handle) {
  const auto capture = handle == 0 ? nullptr : engine::captureTable().remove(handle);
  if (capture == nullptr) return fail(Error::BadHandle, FALSE);
  return succeed(TRUE);
}
