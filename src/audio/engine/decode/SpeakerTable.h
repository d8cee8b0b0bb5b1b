// The speaker table: where each channel of a frame is meant to be heard, as the loudness
// weighting (ITU-R BS.1770-4) and the stereo fold-down need it: the decoder's layout when it
// gave one, else the usual order for the channel count.
#pragma once

#include <vector>

namespace engine {

enum class Speaker {
  Unknown,
  FrontLeft,
  FrontRight,
  FrontCenter,
  LowFrequency,
  SurroundLeft,   // back or side left
  SurroundRight,  // back or side right
  Other,
};

struct AudioFormat;

// One speaker per channel, never Speaker::Unknown. A channel left unknown beside known
// ones counts as Speaker::Other (weight 1).
std::vector<Speaker> speakersForWeighting(const AudioFormat& format);

// The usual order for a channel count when the file gives none: 1 mono (centre), 2 L R,
// 3 L R C, 4 L R Ls Rs, 5 L R C Ls Rs, 6 L R C LFE Ls Rs, 7 L R C LFE Cs Ls Rs,
// 8 L R C LFE Ls Rs Ls2 Rs2; further channels Other.
std::vector<Speaker> usualSpeakerOrder(int channels);

}  // namespace engine
