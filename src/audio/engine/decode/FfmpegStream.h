// The FFmpeg decoder's class, shared by its units: FfmpegDecoder.cpp opens it and reads,
// FfmpegFrames.cpp decodes one frame (read a packet, send it, receive the frame),
// FfmpegSeek.cpp rewinds and seeks, FfmpegDamage.cpp passes over damage. The file and its
// container are FfmpegInput's, the length is counted in FfmpegLength, conversion to float is
// SampleConverter's, priming Priming's. Only these units include it; everyone else opens a
// decoder through FfmpegDecoder.h.
//
// Threads: one at a time, the caller's (see Decoder); a deferred count (deferred_) runs
// beside it on another thread with a stream of its own, and is taken over on the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Decoder.h"
#include "FfmpegInput.h"
#include "LengthCache.h"
#include "PacketTimeline.h"
#include "Priming.h"
#include "SampleConverter.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace engine {

class FfmpegStream final : public Decoder {
 public:
  FfmpegStream() = default;
  ~FfmpegStream() override;
  FfmpegStream(const FfmpegStream&) = delete;
  FfmpegStream& operator=(const FfmpegStream&) = delete;

  // progress: told the frames vouched for as the count reads, for a stream that is itself a
  // deferred count's reader (DeferredCount); null otherwise.
  Error open(std::shared_ptr<const SourceFile> source, LengthCount count = LengthCount::AtOpen,
             CountProgress* progress = nullptr);
  // What the count at open found, for the decoder that deferred its count to this stream.
  CountedLength countedLength() const;

  const AudioFormat& format() const override { return converter_.format(); }
  std::int64_t lengthFrames() const override { return lengthFrames_; }
  std::shared_ptr<DeferredCount> deferredCount() const override { return deferred_; }
  void takeDeferredCount() override;
  std::size_t read(float* out, std::size_t maxFrames) override;
  bool deliversFiniteSamples() const override { return true; }  // see cleanConverted
  bool seek(std::int64_t frame) override;
  bool resumesExactlyAfterRunIn() const override;
  double runInSeconds() const override;
  SourceEncoding encoding() const override;

 private:
  // What one step of sending or receiving gave (FfmpegFrames.cpp).
  enum class Received { Samples, Nothing, NeedsPacket, End };

  // Opening and counting (FfmpegDecoder.cpp).
  Error openCodec();
  // countedByReading: the packets were read now (no earlier count was kept).
  Error countFrames(std::int64_t& frames, bool& countedByReading, CountProgress* progress);
  // Whether LengthCount::Later may leave this stream's count to a DeferredCount.
  bool mayCountLater() const;
  // Opens the stream up to its first frame with the count deferred: false when it must be
  // counted at open after all (see the definition).
  bool openCountingLater(Error& error);
  void takeOver(const CountedLength& counted);
  std::int64_t countFramesByDecoding();
  void resetDecoding();

  // One frame at a time (FfmpegFrames.cpp).
  bool decodeNextFrame();
  Received receiveFrame();
  Received takeFrame();
  Received finishStream();
  Received sendNextPacket();
  void deliverPending();
  void dropPendingFront(std::int64_t frames);

  // Damage passed over (FfmpegDamage.cpp; DamageLog has the rule).
  Received frameFailed();
  void followDelivered(const AVFrame* frame);
  std::int64_t owedSilenceTicks(std::int64_t framePts) const;
  void prependOwedSilence(std::int64_t silenceTicks);
  void settleOwedAtEnd();
  void cleanConverted(float* samples, std::size_t frames);
  void logPendingDamage() const;
  void forgetDamageState();

  // Rewinding and seeking (FfmpegSeek.cpp).
  bool restart();
  bool rewind();
  bool segmented() const;
  std::int64_t sampleIndexOf(std::int64_t pts) const;
  bool placeFirstTimedFrame(std::int64_t frame, const PacketTimeline::Checkpoint* anchor);
  bool seekByTimestamp(std::int64_t frame, std::int64_t landing);
  bool seekFromCheckpoint(std::int64_t frame, std::int64_t landing);
  // Hands the container the timeline's checkpoints as its index (see FfmpegSeek.cpp).
  void indexCheckpoints();
  bool skipTo(std::int64_t frame);

  FfmpegInput input_;  // the file and its container; stream() is the one decoded
  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  SampleConverter converter_;  // fixes format() from the first frame

  std::int64_t lengthFrames_ = 0;
  // The count this stream waits for, opened with LengthCount::Later; null once taken over.
  std::shared_ptr<DeferredCount> deferred_;
  // Where the stream's samples lie (see PacketTimeline); null when its samples were not
  // counted at the decoded rate, and the stream is then sought as one segment. Never
  // changed once counted, so shared with LengthCache and other opens of the file.
  std::shared_ptr<const PacketTimeline> timeline_;
  std::int64_t startPts_ = INT64_MIN;  // pts of the first decoded frame, the origin of positions
  std::int64_t lastFramePts_ = INT64_MIN;
  // Some demuxers mark the priming of the first packet only the first time they read
  // it; a rewind marks it again so the start always decodes the same way.
  FirstPacketPriming firstPacket_;
  bool draining_ = false;
  bool ended_ = false;
  // The file did not open again for a restart: nothing more is decoded or sought, reads
  // end after the frames already converted.
  bool lost_ = false;
  // The stream's place is known (nextSample_ names the next frame decoded): not so between
  // a seek's landing and the first frame it places. Damage is logged only where placed.
  bool positioned_ = true;

  // Damage passed over, see FfmpegDamage.cpp. Ticks are the stream's time base.
  int failuresInARow_ = 0;
  std::int64_t sentTicksLeft_ = -1;  // of the last packet sent, less what it gave; -1 unknown
  std::int64_t deliveredEndPts_ = INT64_MIN;  // where the audio delivered so far ends
  bool failureOwed_ = false;                  // a failure waits for the next frame to be delivered
  std::int64_t owedTicks_ = 0;                // the audio the waiting failures stood for
  bool owedUnsized_ = false;                  // one of them did not say: the next timestamp tells
  // What pending_ holds of damage, logged once its place is known.
  bool pendingFailed_ = false;      // it starts with silence for failed frames
  std::size_t pendingSilence_ = 0;  // frames of that silence
  std::vector<FrameRun> pendingNonFinite_;

  // Where read() wants its next frames, while it decodes one: a frame that fits whole goes
  // straight there, never into pending_ (see takeFrame). frames: how many went there.
  struct DirectRead {
    float* out = nullptr;
    std::size_t room = 0;  // frames
    std::size_t frames = 0;
  };
  DirectRead direct_;
  Received deliverDirect(std::size_t frames);

  std::vector<float> pending_;     // converted frames not yet read
  std::size_t pendingOffset_ = 0;  // in frames
  std::size_t pendingFrames_ = 0;
  std::int64_t pendingStart_ = 0;  // sample index of pending_[0]
  std::int64_t nextSample_ = 0;    // sample index of the next decoded frame
};

}  // namespace engine
