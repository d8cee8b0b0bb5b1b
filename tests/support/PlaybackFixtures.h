// Shared pieces of the playback tests: the SDL driver chosen through the
// environment, signals whose every frame can be told apart, the disk driver's
// recording read back frame by frame, and waiting for a condition with a deadline.
//
// A recording made on a busy machine can hold silence that no sound card would have
// played: the feeding thread missed its turn and the device was given silence (an
// underrun). That is the machine's fault, not the player's; the frames heard around it
// still follow each other. The player's faults show in the order of the frames heard: a
// skipped, repeated or misplaced frame, or a wrong loop point. So tests of what was played
// compare the frames heard with silence set aside (HeardSound), and ask for silence only
// where the test itself stopped the sound.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "Deadlines.h"
#include "StreamFixtures.h"
#include "audio/BASS.h"

namespace playback_test {

constexpr DWORD kPlayStream = BASS_UNICODE;  // the window's stream flags
using fixtures::kDecodeFloat;
using fixtures::openStream;

// Chooses the SDL audio driver for the next BASS_Init; the disk driver records
// into file at the pace of a real device.
void useAudioDriver(const std::string& driver);
void useDiskDriver(const std::filesystem::path& file);

// A 16-bit signal that is never zero, with a different value on most frames, so a
// recording shows exactly which frame went where.
fixtures::Signal taggedSignal(int sampleRate, int channels, std::int64_t frames);

// A 16-bit stereo signal whose frame n carries n itself, never silence: left
// (1000 + n mod 20000) / 32768, right (1000 + n div 20000) / 32768.
fixtures::Signal numberedSignal(int sampleRate, std::int64_t frames);
// The file frame heard at each frame of a stereo recording of a numberedSignal file, and
// kSilentFrame where nothing played.
constexpr std::int64_t kSilentFrame = -1;
std::vector<std::int64_t> heardFrameNumbers(const std::vector<float>& stereo);

// The frames of a recording with the silences set aside: the file frames heard, in order,
// and where silence came between two of them (the index in frames of the frame after it).
// Silence before the first frame and after the last is no gap.
struct HeardSound {
  std::vector<std::int64_t> frames;
  std::vector<std::size_t> gapsBefore;
  bool gapBefore(std::size_t index) const;
};
HeardSound heardSound(const std::vector<std::int64_t>& frameNumbers);
// The first frame of a stereo recording of a numberedSignal file that sounds but is not,
// sample for sample, the file frame its number names (file: the decoded file, interleaved
// stereo); the frame count when there is none. The numbers alone would let a small change
// of level pass.
std::size_t firstAlteredFrame(const std::vector<float>& stereo, const std::vector<float>& file);

// The frames a decoding channel delivers for path: what playing it must produce.
std::vector<float> decodeAll(const std::filesystem::path& path);
// The disk driver's recording as stereo float frames (interleaved).
std::vector<float> readRecording(const std::filesystem::path& file);
// The stereo frames the disk driver has written to file so far (0 before it exists).
std::size_t recordedFrames(const std::filesystem::path& file);
// Whether stereo frame `frame` of a recording is silence (both samples 0).
bool isSilent(const std::vector<float>& stereo, std::size_t frame);
// In stereo frames: the first frame from `from` on that is not silence (both samples 0), and
// the first silent one from `from` on; the frame count when there is none.
std::size_t firstSound(const std::vector<float>& stereo, std::size_t from = 0);
std::size_t endOfSound(const std::vector<float>& stereo, std::size_t from);

// Polls every millisecond until done() or the deadline, scaled for a busy machine
// (fixtures::scaledDeadline); returns done().
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

}  // namespace playback_test
