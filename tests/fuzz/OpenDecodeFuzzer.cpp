// Feeds arbitrary bytes to the engine as a file: open as a stream and as a module,
// read a few pieces, seek, read levels, free. Any crash, leak or UB is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/BASS.h"

namespace {

std::string scratchPath() {
  static const std::string path = [] {
    std::string pattern = "/tmp/vellacor-fuzz-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) ::close(fd);
    return pattern;
  }();
  return path;
}

void exercise(DWORD channel) {
  if (channel == 0) return;
  std::vector<char> buffer(80004);
  for (int i = 0; i < 4 && BASS_ChannelGetData(channel, buffer.data(), 80004) != DWORD(-1); ++i) {
  }
  const QWORD length = BASS_ChannelGetLength(channel, BASS_POS_BYTE);
  BASS_ChannelSetPosition(channel, length / 2, BASS_POS_BYTE);
  BASS_ChannelGetLevel(channel);
  BASS_ChannelSetPosition(channel, 0, BASS_POS_BYTE);
  BASS_ChannelGetLevel(channel);
  BASS_StreamFree(channel);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = scratchPath();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  exercise(BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT));
  exercise(BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE));
  exercise(BASS_MusicLoad(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE, 44100));
  return 0;
}
