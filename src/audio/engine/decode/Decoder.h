// A source of interleaved float audio frames: the file decoders behind channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DamageLog.h"
#include "DeferredCount.h"
#include "SpeakerTable.h"
#include "audio/engine/EngineError.h"

namespace engine {

// Beyond these a header is lying, not describing audio.
constexpr int kMaxChannels = 64;
constexpr int kMaxSampleRate = 1536000;  // Hz

struct AudioFormat {
  int sampleRate = 0;             // Hz
  int channels = 0;               // samples per frame
  std::vector<Speaker> speakers;  // one per channel, in frame order
};

// How the file stores its audio, for people to read (a report's format line); the frames
// come out as float whatever it is.
struct SourceEncoding {
  std::string codec;  // the codec in words, e.g. "FLAC (Free Lossless Audio Codec)"; may be empty
  int bitsPerSample = 0;      // the stored samples' resolution; 0 when the codec keeps none (lossy)
  bool floatSamples = false;  // stored as floating point numbers
};

class Decoder {
 public:
  virtual ~Decoder() = default;

  // What lengthFrames() gives while the length is still being counted.
  static constexpr std::int64_t kLengthNotCounted = -1;

  virtual const AudioFormat& format() const = 0;
  // Frames the decoder delivers from start to end; counted, not taken from a header.
  // kLengthNotCounted for a decoder opened with its count deferred, until it has taken it.
  virtual std::int64_t lengthFrames() const = 0;
  // The count a decoder opened with LengthCount::Later waits for; null once it has taken it
  // and for a decoder that counted at open. Only read() may run while it is counted.
  virtual std::shared_ptr<DeferredCount> deferredCount() const { return nullptr; }
  // After deferredCount()->wait() returned Error::None: takes the length it counted, and
  // what it found out for seeking and priming; lengthFrames() gives it from then on.
  virtual void takeDeferredCount() {}
  // Decodes up to maxFrames frames into out (channels floats per frame, full scale 1.0).
  // Returns the frames written; 0 only at the end of the data or when the decoder gives out.
  // Damage it passes over comes out as silence (see DamageLog), logged in damageLog().
  virtual std::size_t read(float* out, std::size_t maxFrames) = 0;
  // Whether read() gives finite samples only, having replaced any other by 0 (see
  // DamageLog), so that what it feeds need not look for them again.
  virtual bool deliversFiniteSamples() const { return false; }
  // Places the decoder so that the next read starts at frame. False if it cannot.
  virtual bool seek(std::int64_t frame) = 0;
  // Whether a decoder placed anywhere gives, after a short run-in, the very frames reading
  // from the start gives there: true when the codec keeps no state that only reading from the
  // start builds (a noise generator's seed, say). Only then may a file be read in parts.
  virtual bool resumesExactlyAfterRunIn() const { return false; }
  // Seconds of that run-in: how far before a part a decoder placed there starts so that its
  // frames are exact from the part on (0 for a codec whose every frame stands alone).
  virtual double runInSeconds() const { return kUnknownCodecRunInSeconds; }
  static constexpr double kUnknownCodecRunInSeconds = 0.25;
  // How the file stores its audio; fixed once the decoder is open.
  virtual SourceEncoding encoding() const { return {}; }

  // Where the decoder logs the damage it passes over (see DamageLog): a log of its own
  // until it shares one.
  const std::shared_ptr<DamageLog>& damageLog() const { return damage_; }
  // Logs into log from now on, with what the decoder's own log held copied into it: the
  // decoders of one channel share one log.
  void shareDamageLog(std::shared_ptr<DamageLog> log) {
    if (log == nullptr || log == damage_) return;
    damage_->copyInto(*log);
    damage_ = std::move(log);
  }

 private:
  std::shared_ptr<DamageLog> damage_ = std::make_shared<DamageLog>();
};

// When a decoder opened on a file counts its length: at open, so that its length, seeking
// and any failure of the count are known when the open returns (what every caller that asks
// for the length right away needs), or later, beside the reading from the start, for a
// measurement that reads to the end and needs the length only to plan its later parts.
enum class LengthCount { AtOpen, Later };

// What opening a file for decoding gives: a decoder, or why there is none.
struct DecoderOpenResult {
  std::unique_ptr<Decoder> decoder;  // null on failure
  Error error = Error::None;         // why decoder is null
};

}  // namespace engine
