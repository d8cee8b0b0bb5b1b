// Shared pieces of the playback tests: the SDL driver chosen through the
// environment, signals whose every frame can be told apart, the disk driver's
// recording, and waiting for a condition with a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AudioFixtures.h"
#include "audio/BASS.h"

namespace playback_test {

constexpr DWORD kPlayStream = BASS_UNICODE;  // the window's stream flags
constexpr DWORD kDecodeFloat = BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

// Chooses the SDL audio driver for the next BASS_Init; the disk driver records
// into file at the pace of a real device.
void useAudioDriver(const std::string& driver);
void useDiskDriver(const std::filesystem::path& file);

// A 16-bit signal that is never zero, with a different value on most frames, so a
// recording shows exactly which frame went where.
fixtures::Signal taggedSignal(int sampleRate, int channels, std::int64_t frames);

HSTREAM openStream(const std::filesystem::path& path, DWORD flags);
// The frames a decoding channel delivers for path: what playing it must produce.
std::vector<float> decodeAll(const std::filesystem::path& path);
// The disk driver's recording as stereo float frames (interleaved).
std::vector<float> readRecording(const std::filesystem::path& file);
// Whether stereo frame `frame` of a recording is silence (both samples 0).
bool isSilent(const std::vector<float>& stereo, std::size_t frame);
// In stereo frames: the first frame from `from` on that is not silence (both samples 0), and
// the first silent one from `from` on; the frame count when there is none.
std::size_t firstSound(const std::vector<float>& stereo, std::size_t from = 0);
std::size_t endOfSound(const std::vector<float>& stereo, std::size_t from);

// Polls every millisecond until done() or the deadline; returns done().
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

}  // namespace playback_test
