// Reads a decoding channel from where it stands to its end for one measurement, in parts at
// once when the file is long and the caller allows more than one thread: the channel reads
// from the start, and the later parts are offered to the process's pool of workers (the last
// first), each taken only by a worker that is idle; a worker that takes one decodes and
// measures it with a decoder and a meter of its own (LaterPart). The channel reads on into
// every part no worker took, so on a busy machine the file reads straight through, as fast
// as one thread; a part a worker measured is appended once the channel has reached it.
// Nothing but the measurement sees the frames, so only a channel whose sole tap is the
// measurement's is read in parts.
//
// The levels equal those of reading the channel straight through to within rounding: every
// later part starts on a 100 ms step of the meter, and its filters and interpolation are
// run in over the join check's quarter second and the codec's own run-in before it. Only a
// codec whose decoder rebuilds its state in that run-in is read in parts
// (Decoder::resumesExactlyAfterRunIn, Decoder::runInSeconds); and a part is appended only
// when its decoder gave the frames before the join that the part before gave, and those
// frames held sound (FrameDigest), for over silence a decoder standing elsewhere cannot be
// told. Where a part cannot be read or joined (no second decoder, a decoder that gives out or
// stands elsewhere, silence at the join, no memory), the channel reads that part itself and
// the next part is joined to what it read, so a damaged file measures as it reads.
//
// Every later part reads the file the channel opened (Channel::reopen), never its name again.
// A channel whose length is still to be counted (LengthCount::Later) has the count offered to
// the pool first, when a worker is idle to take it, and reads from the start meanwhile as far
// as the count vouches for; once the count is done, the later parts beyond where the channel
// stands are planned. Read on one thread, or with every worker busy, the count runs at once on
// the calling thread, as at an open. A stop during the count asks the count to stop too.
//
// Threads: called on one thread for a channel at a time (a pool worker or any other); that
// thread reads the channel and reports progress. The later parts run on the pool's workers;
// before it returns, no worker uses the channel any more.
#pragma once

#include <cstdint>
#include <functional>

#include "LoudnessMeter.h"
#include "SideBySideTap.h"
#include "audio/engine/Channel.h"
#include "pool/TaskPool.h"

namespace engine {

// Bytes of the channel's format read so far by this call, and the channel's length in
// bytes (0 while a deferred count of it still runs beside the reading). Returning false stops
// the reading (the caller gave up).
using MeasureProgress = std::function<bool(std::uint64_t doneBytes, std::uint64_t totalBytes)>;

enum class MeasureOutcome { Ended, Stopped };

// A part is at least this long, so that its second decoder and its half second of warm-up
// cost little beside it.
constexpr int kMinPartSeconds = 15;
// Parts at most, whatever the threads allowed: each measured one holds a decoder and a meter
// until it is appended.
constexpr unsigned kMaxParts = 64;

// tap: the measurement's tap on channel, feeding meter. threads: the most threads to read on
// at once, the calling one included (1 reads straight through). workers: the pool the later
// parts are offered to; null reads straight through. progress may be empty. Throws
// std::bad_alloc.
MeasureOutcome measureToEnd(Channel& channel, LoudnessMeter& meter, SideBySideTap& tap,
                            unsigned threads, pool::TaskPool* workers,
                            const MeasureProgress& progress);

}  // namespace engine
