// One open file as the interface sees it: a decoder, a sample format, a position,
// and the measurements attached to it.
//
// Threads: every member is safe from any thread; mutex_ guards the reading state. A channel
// whose decoder deferred its count (LengthCount::Later) learns its length from that count:
// every call that needs the length waits for it (or runs it, when no other thread has taken
// it), so it sees what a channel counted at open sees; reads meanwhile go on as far as the
// count vouches for (DeferredCount). The count never takes the channel's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "SampleTap.h"
#include "audio/engine/decode/Decoder.h"
#include "audio/engine/decode/SourceFile.h"

namespace engine {

// How a channel was asked for.
struct ChannelOptions {
  bool decodeOnly = false;    // read by its caller, never played
  bool floatSamples = false;  // bytes are 4-byte floats, else 16-bit integers
  bool isModule = false;      // a tracker module, rendered by the music path
  // The creation flags as the interface's caller gave them: kept to be given back, never
  // read by the engine.
  std::uint32_t callerFlags = 0;
};

// Opens another decoder of the channel's file, for reading a later part beside the channel:
// of the very file the channel opened (its open file, not its name, which a save by rename
// may since have given to another file).
using Reopener = std::function<DecoderOpenResult()>;

class Channel {
 public:
  // reopen: empty for a source that cannot be opened twice (a module). file: the open file
  // the decoders read, when there is one, to tell whether it was written to (fileChanged).
  Channel(std::unique_ptr<Decoder> decoder, const ChannelOptions& options, Reopener reopen = {},
          std::shared_ptr<const SourceFile> file = {});

  const ChannelOptions& options() const { return options_; }
  bool isModule() const { return options_.isModule; }
  bool isDecodeOnly() const { return options_.decodeOnly; }
  bool deliversFloat() const { return options_.floatSamples; }
  // Every channel's speaker is named: Speaker::Unknown never appears here.
  const AudioFormat& format() const { return format_; }
  // How the file stores its audio (Decoder::encoding), as the first decoder told it.
  const SourceEncoding& encoding() const { return encoding_; }
  std::uint32_t bytesPerFrame() const { return bytesPerFrame_; }
  // Waits for a deferred count first (see above); the frames read so far when it failed.
  std::int64_t lengthFrames() const;
  std::uint64_t lengthBytes() const {
    return static_cast<std::uint64_t>(lengthFrames()) * bytesPerFrame_;
  }
  // Whether the length is known without waiting: false while a deferred count is pending.
  bool lengthCounted() const {
    return lengthFrames_.load(std::memory_order_acquire) != Decoder::kLengthNotCounted;
  }
  // The count the length waits for, to be run beside the reading (MeasureToEnd); null once
  // the length is known.
  std::shared_ptr<DeferredCount> deferredCount() const;
  // Why a deferred count failed (the error opening the file would have given when it counted
  // at open); Error::None when it did not fail or has not run.
  Error lengthError() const;

  // The frame the next read delivers.
  std::int64_t readPosition() const;
  // False when frame lies beyond the end or the decoder cannot go there.
  bool setReadPosition(std::int64_t frame);
  bool atEnd() const;

  // Reads up to maxFrames float frames at the read position, through every tap.
  // Exactly lengthFrames() frames come out between start and end: a decoder that
  // stops short is padded with silence, one that runs long is cut.
  std::size_t readFloat(float* out, std::size_t maxFrames);

  // Reads in the channel's own sample format (float or 16-bit): whole frames, at most
  // maxBytes. Returns the bytes written, 0 at the end.
  std::uint32_t readBytes(void* out, std::uint32_t maxBytes);

  // Decodes the next 20 ms and returns its peaks on the 32768 scale (left low word,
  // right high word, mono in both). Sets ended when no data was left.
  std::uint32_t readLevel(bool& ended);

  void attachTap(std::shared_ptr<SampleTap> tap);
  void detachTap(const SampleTap* tap);
  // Whether tap is attached and no other is: then nothing else needs the frames read.
  bool hasOnlyTap(const SampleTap* tap) const;

  // Another decoder of the same file, for a later part read beside this channel (see
  // MeasureToEnd). Error::Illegal when the source cannot be opened twice.
  DecoderOpenResult reopen() const;
  // Whether the file read was written to (its size or modification time changed) since the
  // channel opened it: what was read may then be part old, part new. Any thread.
  bool fileChanged() const { return file_ != nullptr && file_->changedSinceOpen(); }
  // Whether a later part's decoder, run in before the part, gives the frames this channel
  // gives there (Decoder::resumesExactlyAfterRunIn).
  bool resumesExactlyAfterRunIn() const;
  // Frames of that run-in at the channel's rate (Decoder::runInSeconds).
  std::int64_t runInFrames() const;
  // Whether every frame read (and so every tap's) holds finite samples only: the decoder
  // replaces the rest (Decoder::deliversFiniteSamples), the padding is silence.
  bool deliversFiniteSamples() const;
  // Whether the decoder has given out before the end, the rest read as silence.
  bool decoderGaveOut() const;
  // The damage passed over so far by the channel's decoders (those reopen() gives share its
  // log), the silence read after a decoder gave out counted as one failed frame.
  DamageCount damage() const;
  // Takes decoder, which stands at frame `at` (it read a later part up to there), in place of
  // its own and stands there too, if the channel stands at frame expected and decoder is not
  // null; else changes nothing and returns false.
  bool continueWith(std::unique_ptr<Decoder> decoder, std::int64_t expected, std::int64_t at);

 private:
  // Frames converted or measured at a time by readBytes and readLevel.
  static constexpr std::size_t kScratchFrames = 4096;

  std::size_t readFloatLocked(float* out, std::size_t maxFrames);
  // The length, waiting for a deferred count first; mutex_ held.
  std::int64_t lengthLocked() const;
  // Room for frames frames (at most kScratchFrames) in scratch_; mutex_ held.
  float* scratchFor(std::size_t frames);

  mutable std::mutex mutex_;  // guards everything below this line
  std::unique_ptr<Decoder> decoder_;
  std::int64_t position_ = 0;  // frames
  std::vector<std::shared_ptr<SampleTap>> taps_;
  std::vector<float> scratch_;  // for 16-bit output and level reads; kScratchFrames at most
  bool decoderGaveOut_ = false;
  // Until the length is known; taken over by the first call that needs the length, which
  // may be a const one.
  mutable std::shared_ptr<DeferredCount> pendingCount_;
  mutable Error lengthError_ = Error::None;

  const ChannelOptions options_;
  const AudioFormat format_;
  const SourceEncoding encoding_;
  // Frames; Decoder::kLengthNotCounted until a deferred count is taken over, then fixed.
  mutable std::atomic<std::int64_t> lengthFrames_;
  const std::uint32_t bytesPerFrame_;
  const Reopener reopen_;
  const std::shared_ptr<const SourceFile> file_;
  const std::shared_ptr<DamageLog> damage_;  // the first decoder's log, shared by the later
};

// Peak of one frame run on the 32768 scale: full scale and beyond give 32768; a
// sample that is not a number counts as full scale.
std::uint32_t levelOf(const float* frames, std::size_t frameCount, int channels);

}  // namespace engine
