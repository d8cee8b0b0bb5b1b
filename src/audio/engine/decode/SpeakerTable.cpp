#include "SpeakerTable.h"

#include <algorithm>

#include "Decoder.h"

namespace engine {

std::vector<Speaker> usualSpeakerOrder(int channels) {
  using enum Speaker;
  std::vector<Speaker> order;
  switch (channels) {
    case 1: order = {FrontCenter}; break;
    case 2: order = {FrontLeft, FrontRight}; break;
    case 3: order = {FrontLeft, FrontRight, FrontCenter}; break;
    case 4: order = {FrontLeft, FrontRight, SurroundLeft, SurroundRight}; break;
    case 5: order = {FrontLeft, FrontRight, FrontCenter, SurroundLeft, SurroundRight}; break;
    case 6:
      order = {FrontLeft, FrontRight, FrontCenter, LowFrequency, SurroundLeft, SurroundRight};
      break;
    case 7:
      order = {FrontLeft, FrontRight,   FrontCenter,  LowFrequency,
               Other,     SurroundLeft, SurroundRight};
      break;
    default:
      order = {FrontLeft,    FrontRight,    FrontCenter,  LowFrequency,
               SurroundLeft, SurroundRight, SurroundLeft, SurroundRight};
      break;
  }
  order.resize(static_cast<std::size_t>(std::max(channels, 0)), Other);
  return order;
}

std::vector<Speaker> speakersForWeighting(const AudioFormat& format) {
  std::vector<Speaker> speakers = format.speakers;
  speakers.resize(static_cast<std::size_t>(std::max(format.channels, 0)), Speaker::Unknown);
  const bool noneKnown = std::all_of(speakers.begin(), speakers.end(),
                                     [](Speaker s) { return s == Speaker::Unknown; });
  if (noneKnown) return usualSpeakerOrder(format.channels);
  std::replace(speakers.begin(), speakers.end(), Speaker::Unknown, Speaker::Other);
  return speakers;
}

}  // namespace engine
