// Which codecs a decoder placed anywhere in a stream decodes exactly as one that read the
// stream from its start, once it has run in over a little of what comes before: the ones a
// file may be read in parts with (MeasureToEnd). Part of the FFmpeg decoder.
//
// Some decoders carry state from the stream's start that no run-in rebuilds: AAC's noise
// substitution draws from a generator seeded once, when the decoder opens, so a decoder that
// starts later draws other noise (AC-3 dithers from one likewise, WMA steps through a noise
// table). Their frames after a join differ, and where the frames before it are quiet no
// check there can tell. So only codecs known to keep no such state are listed; any other is
// read straight through.
#pragma once

namespace engine {

// codecId: an AVCodecID.
bool codecResumesExactly(int codecId);

// Seconds a decoder of codecId placed anywhere runs in before its frames are exact: none for
// uncompressed and lossless codecs (a frame decodes from its own bits), a few frames' worth
// for the lossy ones (the overlap of the frame before, the bit reservoir, Opus's pre-roll).
double codecRunInSeconds(int codecId);

}  // namespace engine
