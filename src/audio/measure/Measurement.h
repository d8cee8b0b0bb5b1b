// One file measured from start to end: the one way the window, the analyser and the
// conformance tests measure. It speaks only the audio library's interface (BASS.h and
// BASSloud.h), so it needs neither Qt nor the engine's insides.
//
// Use: open(), start(), readToEnd(), then level() for each quantity. Every step may fail
// with the audio library's error code; whatever was opened is released by close() or the
// destructor, on every path. One thread owns a Measurement; it is not shared.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/BASS.h"
#include "audio/BASSloud.h"
#include "audio/LoudnessFormat.h"

namespace measure {

// After each read: the bytes read so far and the channel's length in bytes. Returning false
// stops the reading there (the caller gave up: a close request, say).
using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Loudness over time: the momentary and short-term loudness at the end of every step of
// (rate + 5) / 10 frames (100 ms), from the file's start; audio before the start counts as
// silence. Entry i is the window that ends at step i + 1.
struct LoudnessHistory {
  double stepSeconds = 0.1;      // one step's exact length, seconds
  std::vector<float> momentary;  // LUFS, negative infinity for silence
  std::vector<float> shortTerm;  // LUFS, negative infinity for silence
  // dBTP, the largest true peak of each step's own frames (entry i: from step i to step i + 1;
  // see BASS_Loudness_GetTruePeakHistory), negative infinity for digital silence; one entry
  // more than the loudness when the file ends within a step. Empty when the add-on cannot tell.
  std::vector<float> truePeak;
};

// The levels between which the loudness range lies: the 10th and 95th percentiles of the
// gated short-term loudness, LUFS.
struct RangeBand {
  float low = 0.0f;
  float high = 0.0f;
};

// The damage a file's decoding passed over (see BASS_ChannelGetDamage): failed frames heard
// as silence, samples that were not finite heard as 0.
struct Damage {
  std::uint64_t frames = 0;  // failed frames and runs of samples not finite
  double seconds = 0.0;      // the audio they stood for
  bool any() const { return frames > 0; }
};

// What the integrated loudness and the range of a file gate, in the add-on's histograms
// (BASS_Loudness_GetHistogram): summed over the tracks of an album, they gate as one programme.
struct GatingHistograms {
  std::vector<BASS_LOUDNESS_BIN> blocks;     // the 400 ms blocks
  std::vector<BASS_LOUDNESS_BIN> shortTerm;  // the short-term values
};

// How the open file stores its audio (see BASS_CHANNELINFO), for a report's format line.
struct SourceFormat {
  std::string codec;        // in words, UTF-8; empty when unknown
  DWORD sampleRate = 0;     // Hz
  DWORD channels = 0;       // per frame
  DWORD bitsPerSample = 0;  // 0 when the codec keeps no resolution (lossy) or for a module
  bool floatSamples = false;
};

// The add-on's query mode for each quantity.
DWORD modeOf(loudness::Quantity quantity);

class Measurement {
 public:
  Measurement() = default;
  ~Measurement() { close(); }
  Measurement(const Measurement&) = delete;
  Measurement& operator=(const Measurement&) = delete;

  // Opens fileName as a float decoding channel (UTF-16, or the file system's bytes).
  // Returns 0, or the audio library's error code when the file cannot be opened.
  int open(const char16_t* fileName);
  int open(const char* fileName);
  // With true, the next open leaves a long file's length to be counted beside readToEnd()'s
  // reading (BASS_STREAM_COUNT_BESIDE): the values are the same, a failure only the count
  // finds comes from readToEnd() (readError()) with the code open() would have given, and
  // lengthBytes() asked for before readToEnd() waits for the count. For a caller that reads
  // to the end before it needs the length (the analyser); the default is false.
  void setCountBeside(bool countBeside) { countBeside_ = countBeside; }

  // Attaches the loudness add-on with every part (integrated, range, both peaks) to the
  // opened channel; it goes with the channel. Returns 0 or the error code.
  int start();

  // Attaches the loudness add-on with every part to a live recording (BASS_RecordStart) in
  // place of a file: the queries then give what has been captured so far. The measurement
  // outlives the recording and goes with close(). Returns 0 or the error code.
  int startLive(HRECORD record);

  // Reads the channel from where it stands to its end for the measurement, on up to threads
  // threads (0: one per processor; a long file is measured in parts at once, with the levels
  // of reading straight through), calling progress after each piece. True when the end was
  // reached; false when progress stopped it, nothing was started, or reading failed.
  bool readToEnd(const Progress& progress, DWORD threads = 0);
  // The audio library's code for the last readToEnd() that failed by itself (the file changed
  // while it was read, say); 0 when it reached the end or progress stopped it.
  int readError() const { return readError_; }

  // The level of quantity as the add-on returns it (LUFS, or linear for the range and the
  // peaks); empty before start() or when the query fails. With setMonoAsTwoSpeakers(true)
  // a mono file's three loudness values (LUFS) come 10*log10(2) = +3.01 dB higher: the
  // sound of one channel played on two loudspeakers. The range and the peaks never change.
  std::optional<float> level(loudness::Quantity quantity) const;

  // Over everything read so far; empty before start() or when the add-on cannot tell.
  std::optional<LoudnessHistory> history() const;
  std::optional<float> maxMomentary() const;  // LUFS, the largest entry of the history
  std::optional<float> maxShortTerm() const;  // LUFS
  std::optional<RangeBand> rangeBand() const;
  // The values the integrated loudness and the range gate, as heard (a mono file counted as
  // two speakers has its bins moved up by 3.01 dB); empty before start() or when the query
  // fails.
  std::optional<GatingHistograms> gatingHistograms() const;
  // The damage passed over in what was read so far; empty when nothing is open or the query
  // fails.
  std::optional<Damage> damage() const;

  // BS.1770 weighs a mono channel once (the default, false); true counts it as played on
  // two loudspeakers (a meter's "dual mono" setting). Files of 2 or more channels are
  // measured the same either way. Takes effect on the next level() call.
  void setMonoAsTwoSpeakers(bool twoSpeakers) { monoAsTwoSpeakers_ = twoSpeakers; }

  // Whether the next start() keeps the true peak of every 100 ms step for history() (the
  // default, true); false measures the true peak over everything only, for less work.
  void setTruePeakHistory(bool kept) { truePeakHistory_ = kept; }

  // Releases the channel and the measurement with it. Safe to call at any time.
  void close();

  HSTREAM channel() const { return channel_; }
  DWORD loudness() const { return loudness_; }
  // The channel's decoded length in bytes; 0 when nothing is open or its count failed.
  QWORD lengthBytes() const;
  // Channels per frame of the open file; 0 when nothing is open.
  DWORD channelCount() const { return channelCount_; }
  // How the open file stores its audio; all empty when nothing is open.
  const SourceFormat& sourceFormat() const { return sourceFormat_; }

 private:
  int opened(HSTREAM channel);
  // The add-on's value of mode, as heard: loudness values moved for a mono file counted as
  // two speakers.
  std::optional<float> query(DWORD mode, bool isLoudness) const;
  float asHeard(float lufs) const;

  HSTREAM channel_ = 0;
  DWORD loudness_ = 0;
  // Asked for once, when first needed: a count left to readToEnd() is waited for then.
  mutable QWORD lengthBytes_ = 0;
  mutable bool lengthAsked_ = false;
  bool countBeside_ = false;
  DWORD channelCount_ = 0;
  DWORD sampleRate_ = 0;  // Hz
  SourceFormat sourceFormat_;
  int readError_ = 0;
  bool monoAsTwoSpeakers_ = false;
  bool truePeakHistory_ = true;
};

}  // namespace measure
