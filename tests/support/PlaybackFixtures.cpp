#include "PlaybackFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace playback_test {

void useAudioDriver(const std::string& driver) { setenv("SDL_AUDIODRIVER", driver.c_str(), 1); }

void useDiskDriver(const std::filesystem::path& file) {
  useAudioDriver("disk");
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  // The driver's own pace (a block's duration after each block) is a device's: the
  // decode-ahead thread keeps ahead of that, not of a driver writing as fast as it can.
  unsetenv("SDL_DISKAUDIODELAY");
}

fixtures::Signal taggedSignal(int sampleRate, int channels, std::int64_t frames) {
  return fixtures::Signal{sampleRate, channels, frames, [](std::int64_t frame, int channel) {
                            // Steps of 1/32768 between 0.05 and 0.95 in magnitude, sign
                            // alternating with the channel: never zero, rarely repeated.
                            const std::int64_t step = (frame * 7 + channel * 12345) % 29491;
                            const double magnitude = (1638 + step) / 32768.0;
                            return channel % 2 == 0 ? magnitude : -magnitude;
                          }};
}

fixtures::Signal numberedSignal(int sampleRate, std::int64_t frames) {
  return {sampleRate, 2, frames, [](std::int64_t frame, int channel) {
            return (1000.0 + static_cast<double>(channel == 0 ? frame % 20000 : frame / 20000)) /
                   32768.0;
          }};
}

std::vector<std::int64_t> heardFrameNumbers(const std::vector<float>& stereo) {
  std::vector<std::int64_t> frames;
  frames.reserve(stereo.size() / 2);
  for (std::size_t frame = 0; frame < stereo.size() / 2; ++frame) {
    if (isSilent(stereo, frame)) {
      frames.push_back(kSilentFrame);
      continue;
    }
    const auto left = std::lround(stereo[2 * frame] * 32768.0) - 1000;
    const auto right = std::lround(stereo[2 * frame + 1] * 32768.0) - 1000;
    frames.push_back(left + 20000 * right);
  }
  return frames;
}

bool HeardSound::gapBefore(std::size_t index) const {
  return std::find(gapsBefore.begin(), gapsBefore.end(), index) != gapsBefore.end();
}

HeardSound heardSound(const std::vector<std::int64_t>& frameNumbers) {
  HeardSound heard;
  bool silenceSinceLast = false;
  for (const std::int64_t frame : frameNumbers) {
    if (frame == kSilentFrame) {
      silenceSinceLast = !heard.frames.empty();
      continue;
    }
    if (silenceSinceLast) heard.gapsBefore.push_back(heard.frames.size());
    silenceSinceLast = false;
    heard.frames.push_back(frame);
  }
  return heard;
}

std::size_t firstAlteredFrame(const std::vector<float>& stereo, const std::vector<float>& file) {
  const std::vector<std::int64_t> numbers = heardFrameNumbers(stereo);
  for (std::size_t frame = 0; frame < numbers.size(); ++frame) {
    const std::int64_t number = numbers[frame];
    if (number == kSilentFrame) continue;
    const auto at = static_cast<std::size_t>(number);
    if (number < 0 || 2 * at + 1 >= file.size() || stereo[2 * frame] != file[2 * at] ||
        stereo[2 * frame + 1] != file[2 * at + 1]) {
      return frame;
    }
  }
  return numbers.size();
}

std::vector<float> decodeAll(const std::filesystem::path& path) {
  const HSTREAM stream = openStream(path, kDecodeFloat);
  std::vector<float> all;
  std::vector<float> buffer(20001);
  for (;;) {
    const DWORD got = BASS_ChannelGetData(stream, buffer.data(), 80004);
    if (got == static_cast<DWORD>(-1)) break;
    all.insert(all.end(), buffer.begin(), buffer.begin() + got / 4);
  }
  BASS_StreamFree(stream);
  return all;
}

std::vector<float> readRecording(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

std::size_t recordedFrames(const std::filesystem::path& file) {
  std::error_code error;
  const auto bytes = std::filesystem::file_size(file, error);
  return error ? 0 : static_cast<std::size_t>(bytes) / (2 * sizeof(float));
}

bool isSilent(const std::vector<float>& stereo, std::size_t frame) {
  return stereo[2 * frame] == 0.0f && stereo[2 * frame + 1] == 0.0f;
}

std::size_t firstSound(const std::vector<float>& stereo, std::size_t from) {
  std::size_t frame = from;
  while (frame < stereo.size() / 2 && isSilent(stereo, frame)) ++frame;
  return frame;
}

std::size_t endOfSound(const std::vector<float>& stereo, std::size_t from) {
  std::size_t frame = from;
  while (frame < stereo.size() / 2 && !isSilent(stereo, frame)) ++frame;
  return frame;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + fixtures::scaledDeadline(deadline);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace playback_test
