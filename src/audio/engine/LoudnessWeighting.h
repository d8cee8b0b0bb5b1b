// Which speaker each channel feeds, as the loudness weighting needs it (ITU-R BS.1770-4):
// the decoder's layout when it gave one, else the usual order for the channel count.
#pragma once

#include <vector>

#include "Decoder.h"

namespace engine {

// One speaker per channel, never Speaker::Unknown. A channel left unknown beside known
// ones counts as Speaker::Other (weight 1).
std::vector<Speaker> speakersForWeighting(const AudioFormat& format);

// The usual order for a channel count when the file gives none: 1 mono (centre), 2 L R,
// 3 L R C, 4 L R Ls Rs, 5 L R C Ls Rs, 6 L R C LFE Ls Rs, 7 L R C LFE Cs Ls Rs,
// 8 L R C LFE Ls Rs Ls2 Rs2; further channels Other.
std::vector<Speaker> usualSpeakerOrder(int channels);

}  // namespace engine
