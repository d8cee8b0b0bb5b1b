// Placeholder until the output device and mixer land: channels are created and
// positioned, but nothing plays.
#include "Playback.h"

#include <atomic>

#include "ErrorState.h"
#include "HandleTable.h"

namespace engine::playback {

namespace {
std::atomic<bool> initialised{false};
}

BOOL init(int, DWORD, DWORD, void*, const void*) {
  if (initialised.exchange(true)) return fail(BASS_ERROR_ALREADY, FALSE);
  return succeed(TRUE);
}

BOOL free() {
  if (!initialised.exchange(false)) return fail(BASS_ERROR_INIT, FALSE);
  return succeed(TRUE);
}

bool isInitialised() { return initialised; }

bool play(const std::shared_ptr<Channel>&, bool) { return fail(BASS_ERROR_DEVICE, false); }
void stop(Channel&) {}
bool isPlaying(const Channel&) { return false; }
std::int64_t heardPosition(Channel& channel) { return channel.readPosition(); }
bool setPosition(Channel& channel, std::int64_t frame) { return channel.setReadPosition(frame); }
bool heardLevel(Channel&, DWORD& level) {
  level = 0;
  return true;
}
HSYNC addEndSync(const std::shared_ptr<Channel>&, SYNCPROC*, void*, QWORD) { return issueHandle(); }
void release(Channel&) {}

}  // namespace engine::playback
