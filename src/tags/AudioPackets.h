// Whether a copy holds the same audio as its original, told at the container level through
// libavformat, without decoding: each file has the same audio streams, each with the same
// codec parameters (codec id and tag, sample format, rate, channel layout, bits, padding, and
// the extradata byte for byte) and time base, and the same audio packets in the same order,
// each with the same bytes, timestamps, duration, flags and decoder side data. FFmpeg's audio
// decoders are deterministic: the same parameters and the same packets in the same order
// decode to the same samples, so a copy that compares the same here decodes as its original
// does, sample for sample, and with no more damaged frames. Demuxing reads a file and splits
// it into packets only, a small fraction of what decoding it costs. Any thread, one pair of
// files per call.
#pragma once

#include <string>

namespace tags {

struct PacketRules {
  // The copy's Opus ID header carries a new output gain on purpose (--opus-header-gain): its
  // bytes 16 and 17 (RFC 7845 section 5.1), the extradata's too, may differ; nothing else.
  bool opusOutputGainMayDiffer = false;
};

struct PacketComparison {
  enum class Verdict {
    Same,
    Differs,       // why says what differs first
    Unreadable,    // one of the two cannot be demuxed to its end; why says which and why
    Incomparable,  // parameters laid out in a way not compared here: decode both to tell
  };
  Verdict verdict = Verdict::Unreadable;
  std::string why;
};

PacketComparison compareAudioPackets(const std::string& originalPath, const std::string& copyPath,
                                     const PacketRules& rules);

}  // namespace tags
