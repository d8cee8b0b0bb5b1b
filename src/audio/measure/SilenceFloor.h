// Where the loudness history stops being sound, shared by the window's history and the
// analyser's timeline so that both show the same steps as silence.
#pragma once

#include <limits>
#include <vector>

namespace measure {

// The quietest level shown as a number, LUFS. Sound cannot be quieter in any integer sample
// format (one step of 32-bit PCM reads about -190 LUFS); what the meter reads below it is the
// K-weighting filters' tail dying away in digital silence after a sound (-230 to -400 LUFS
// and lower), which is silence to the listener.
inline constexpr float kSilenceFloorLufs = -200.0f;

// Each level (LUFS) below kSilenceFloorLufs becomes negative infinity, silence; the rest stay.
inline void silenceBelowFloor(std::vector<float>& levels) {
  for (float& level : levels) {
    if (level < kSilenceFloorLufs) level = -std::numeric_limits<float>::infinity();
  }
}

}  // namespace measure
