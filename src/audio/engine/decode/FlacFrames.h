// A FLAC file's length from its own structure, without reading its packets: the samples from
// the first frame's start to the last frame's end, as their frame headers number them, where
// that agrees with the total STREAMINFO states. Nothing is found wherever anything disagrees
// or does not parse, and the length is then counted from the packets: a file cut short (its
// last frame incomplete), trailing junk or tags after the audio (ID3v1, APE), a tag before
// the "fLaC" marker, a total of 0 (not known to the encoder), a first frame that does not
// start at sample 0 or does not follow the metadata, a fixed block size STREAMINFO does not
// give as one, frames whose numbers do not reach the stated total.
// Part of the FFmpeg decoder's length (ContainerLength.cpp).
//
// Threads: the caller's; reads the open file by offset only (SourceFile), so any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace engine {

class SourceFile;

// Samples (frames) of the FLAC stream in file, from the first frame's start; nothing when the
// file's structure does not vouch for them (see above).
std::optional<std::int64_t> flacFramesFromStructure(const SourceFile& file);

}  // namespace engine
