// The progress line's text: counts, share, times, and a name cut to the terminal's width.
#include <gtest/gtest.h>

#include "Progress.h"

namespace {

using namespace std::chrono_literals;

TEST(ProgressText, ShowsCountsTimesAndTheFileCutToTheWidth) {
  struct Case {
    analyse::BatchProgress progress;
    std::size_t width;
    const char* expected;
  };
  const Case cases[] = {
      {{3, 12, 0.25, 30s, "a/b.wav"}, 80, "3/12 files   25%  0:30 elapsed, 1:30 left  a/b.wav"},
      {{0, 5, 0.0, 2s, "x.wav"}, 80, "0/5 files    0%  0:02 elapsed, ? left  x.wav"},
      {{7, 9, 0.5, 3700s, ""}, 80, "7/9 files   50%  1:01:40 elapsed, 1:01:40 left"},
      // The name keeps its end, within one column less than the width...
      {{1, 2, 0.5, 10s, "/music/track.flac"},
       54,
       "1/2 files   50%  0:10 elapsed, 0:10 left  ...ack.flac"},
      // ...and the cut never splits the two bytes of an "é".
      {{1, 2, 0.5, 10s, "/music/\xC3\xA9t\xC3\xA9/track.flac"},
       58,
       "1/2 files   50%  0:10 elapsed, 0:10 left  .../track.flac"},
      {{1, 2, 0.5, 10s, "/music/\xC3\xA9t\xC3\xA9/track.flac"},
       60,
       "1/2 files   50%  0:10 elapsed, 0:10 left  ...t\xC3\xA9/track.flac"},
      // Too narrow for a name: the counts alone, cut to fit.
      {{1, 2, 0.5, 10s, "long.wav"}, 20, "1/2 files   50%  0:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(analyse::progressText(c.progress, c.width), c.expected) << c.width;
  }
}

}  // namespace
