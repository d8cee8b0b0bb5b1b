// Decodes one file through the engine as the window's measuring pass does: a float
// decoding channel read in 80004-byte pieces. Prints the frames read.
#include <cstdio>
#include <vector>

#include "audio/BASS.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_decode FILE\n");
    return 2;
  }
  const HSTREAM stream =
      BASS_StreamCreateFile(FALSE, argv[1], 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
  if (stream == 0) {
    std::fprintf(stderr, "cannot open %s (error %d)\n", argv[1], BASS_ErrorGetCode());
    return 1;
  }
  const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
  std::vector<char> buffer(80004);
  QWORD total = 0;
  for (DWORD got; (got = BASS_ChannelGetData(stream, buffer.data(), 80004)) != DWORD(-1);) {
    total += got;
  }
  BASS_StreamFree(stream);
  std::printf("%llu of %llu bytes\n", static_cast<unsigned long long>(total),
              static_cast<unsigned long long>(length));
  return total == length ? 0 : 1;
}
