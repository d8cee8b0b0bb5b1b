// The direct libebur128 baseline: interleaved 32-bit float on stdin (as `ffmpeg -f f32le`
// writes it), every measurement the analyser makes, true peak included, read in the
// window's piece size. Prints I, LRA and the largest true peak.
#include <ebur128.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CHANNELS RATE < f32le\n", argv[0]);
    return 2;
  }
  const unsigned channels = static_cast<unsigned>(std::atoi(argv[1]));
  const unsigned long rate = static_cast<unsigned long>(std::atol(argv[2]));
  ebur128_state* state =
      ebur128_init(channels, rate,
                   EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK |
                       EBUR128_MODE_TRUE_PEAK);
  if (state == nullptr) return 1;
  ebur128_set_max_window(state, 3000);
  const std::size_t frames = 80004 / (4 * channels);
  std::vector<float> buffer(frames * channels);
  for (std::size_t got; (got = std::fread(buffer.data(), 4 * channels, frames, stdin)) > 0;) {
    ebur128_add_frames_float(state, buffer.data(), got);
  }
  double integrated = 0, range = 0, truePeak = 0;
  ebur128_loudness_global(state, &integrated);
  ebur128_loudness_range(state, &range);
  for (unsigned c = 0; c < channels; ++c) {
    double peak = 0;
    ebur128_true_peak(state, c, &peak);
    truePeak = std::max(truePeak, peak);
  }
  std::printf("I %.2f LUFS  LRA %.2f LU  TP %.6f\n", integrated, range, truePeak);
  ebur128_destroy(&state);
  return 0;
}
