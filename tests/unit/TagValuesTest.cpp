// The figures and texts of the loudness tags (ReplayGain 2.0, RFC 7845's Q7.8), worked out by
// hand; the Opus header's output gain rewritten and its page checked by libogg; TagLib's Ogg
// pages after a long comment; the safe rewrite refusing a changed file and cleaning up.
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "AudioFixtures.h"
#include "tags/DecodedDigest.h"
#include "tags/GainValues.h"
#include "tags/OpusHeader.h"
#include "tags/SafeRewrite.h"
#include "tags/TagFile.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t entriesIn(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(TagValues, GainTextHasTwoDecimalsASignAndDb) {
  const struct {
    double db;
    const char* text;
  } cases[] = {
      {2.0, "+2.00 dB"},   {-7.891, "-7.89 dB"},   {0.0, "+0.00 dB"},      {-0.001, "+0.00 dB"},
      {0.005, "+0.01 dB"}, {-12.345, "-12.35 dB"}, {23.0549, "+23.05 dB"},
  };
  for (const auto& c : cases) EXPECT_EQ(tags::replayGainText(c.db), c.text) << c.db;
}

TEST(TagValues, PeakIsLinearWithSixDecimalsAndReferenceInLufs) {
  EXPECT_EQ(tags::peakText(0.1), "0.100000");
  EXPECT_EQ(tags::peakText(1.2589), "1.258900");  // a true peak over full scale stays so
  EXPECT_EQ(tags::peakText(0.0), "0.000000");
  EXPECT_EQ(tags::referenceText(-18.0), "-18.00 LUFS");
  EXPECT_EQ(tags::referenceText(-23.0), "-23.00 LUFS");
}

TEST(TagValues, Q78IsTheNearest256thOfADbHeldTo16Bits) {
  const struct {
    double db;
    int q78;
  } cases[] = {
      {-3.0, -768}, {3.0, 768},      {2.0, 512},     {-5.0, -1280},    {1.0 / 512.0, 1},
      {0.001, 0},   {127.99, 32765}, {200.0, 32767}, {-200.0, -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(tags::q78(c.db), c.q78) << c.db;
  EXPECT_EQ(tags::q78Text(-768), "-768");
}

TEST(TagValues, GainLeadsToTheReferenceAndIsLoweredForTheMaximumPeak) {
  // -20 LUFS with a peak of 0.1 (-20 dBFS), to -18 LUFS: +2 dB, the peak then -18 dB.
  auto gain = tags::gainToReference(-20.0, 0.1, -18.0, std::nullopt);
  ASSERT_TRUE(gain);
  EXPECT_NEAR(gain->db, 2.0, 1e-9);
  EXPECT_FALSE(gain->limited);
  // The same with the peak held at -25 dB: -20 + 2 = -18 would pass it, so -5 dB.
  gain = tags::gainToReference(-20.0, 0.1, -18.0, -25.0);
  EXPECT_NEAR(gain->db, -5.0, 1e-9);
  EXPECT_TRUE(gain->limited);
  // At -18 dB exactly: the peak reaches it, no lower.
  gain = tags::gainToReference(-20.0, 0.1, -18.0, -18.0);
  EXPECT_NEAR(gain->db, 2.0, 1e-9);
  EXPECT_FALSE(gain->limited);
  // Silence has no gain.
  EXPECT_FALSE(tags::gainToReference(-INFINITY, 0.0, -18.0, std::nullopt));
}

// An Ogg Opus file's first page, read by libogg, which checks the page's CRC.
struct FirstPage {
  bool valid = false;
  int gainQ78 = 0;
};
FirstPage firstPageByLibogg(const fs::path& path) {
  const std::string bytes = readAll(path);
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), buffer);
  ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
  ogg_page page;
  FirstPage first;
  // A page whose CRC does not match is skipped: the first page found is then not at 0.
  const long skipped = ogg_sync_pageseek(&sync, &page);
  if (skipped > 0 && page.body_len >= 19 && ogg_page_bos(&page)) {
    first.valid = true;
    first.gainQ78 = static_cast<std::int16_t>(page.body[16] | (page.body[17] << 8));
  }
  ogg_sync_clear(&sync);
  return first;
}

TEST(OpusHeader, OutputGainRewrittenWithAPageLiboggAccepts) {
  fixtures::TempDir dir;
  const auto wav = dir / "tone.wav";
  fixtures::writeWav(wav, {48000, 2, 48000, fixtures::sine(1000.0, 48000, 0.1)});
  const auto opus = dir / "tone.opus";
  fixtures::encode(wav, opus, "-c:a libopus -b:a 96k");
  std::string error;
  EXPECT_EQ(tags::opusOutputGain(opus.string(), error), 0) << error;
  EXPECT_TRUE(firstPageByLibogg(opus).valid);

  const std::string before = readAll(opus);
  for (const int gain : {512, -768, -32768, 32767}) {
    ASSERT_TRUE(tags::setOpusOutputGain(opus.string(), gain, error)) << error;
    const FirstPage page = firstPageByLibogg(opus);
    EXPECT_TRUE(page.valid) << "libogg refused the page after " << gain;
    EXPECT_EQ(page.gainQ78, gain);
    EXPECT_EQ(tags::opusOutputGain(opus.string(), error), gain);
  }
  // Only the two gain bytes and the four CRC bytes of the first page differ.
  const std::string after = readAll(opus);
  ASSERT_EQ(after.size(), before.size());
  int changed = 0;
  for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
  EXPECT_LE(changed, 6);
  EXPECT_FALSE(tags::setOpusOutputGain(opus.string(), 40000, error));
  EXPECT_FALSE(tags::setOpusOutputGain(wav.string(), 0, error));
  EXPECT_NE(error.find("Ogg"), std::string::npos) << error;
}

TEST(OpusHeader, ADecodeAsThoughTheOldGainMatchesTheOriginal) {
  fixtures::TempDir dir;
  const auto wav = dir / "tone.wav";
  fixtures::writeWav(wav, {48000, 2, 48000, fixtures::sine(440.0, 48000, 0.2)});
  const auto original = dir / "a.opus";
  fixtures::encode(wav, original, "-c:a libopus");
  const auto copy = dir / "b.opus";
  fs::copy_file(original, copy);
  std::string error;
  ASSERT_TRUE(tags::setOpusOutputGain(copy.string(), 1000, error));
  const auto digestOriginal = tags::decodedDigest(original.string(), {}, error);
  const auto digestCopy = tags::decodedDigest(copy.string(), {}, error);
  const auto digestAsBefore = tags::decodedDigest(copy.string(), {0}, error);
  ASSERT_TRUE(digestOriginal && digestCopy && digestAsBefore) << error;
  EXPECT_NE(*digestOriginal, *digestCopy);  // the decoder applies the new gain
  EXPECT_EQ(*digestOriginal, *digestAsBefore);
}

// TagLib 1.12 mended the Ogg pages it wrote around a comment that spans pages;
// a long comment checks that 1.13 writes every page with a good CRC, granule position -1 on
// every page that completes no packet (RFC 3533), and the audio as it was.
TEST(TagFile, ACommentOverSeveralPagesLeavesEveryOggPageValid) {
  const struct {
    const char* file;
    const char* ffmpegArgs;
  } cases[] = {{"tone.ogg", "-c:a libvorbis"}, {"tone.opus", "-c:a libopus"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fixtures::TempDir dir;
    const auto wav = dir / "tone.wav";
    fixtures::writeWav(wav, {48000, 2, 2 * 48000, fixtures::sine(1000.0, 48000, 0.1)});
    const auto ogg = dir / c.file;
    fixtures::encode(wav, ogg, c.ffmpegArgs);
    std::string error;
    const auto before = tags::decodedDigest(ogg.string(), {}, error);
    ASSERT_TRUE(before) << error;
    const std::vector<tags::TagEntry> entries = {{"REPLAYGAIN_TRACK_GAIN", "+2.00 dB"},
                                                 {"REPLAYGAIN_PROGRAM", std::string(150000, 'x')}};
    ASSERT_TRUE(tags::writeLoudnessTags(ogg.string(), entries, {}, error)) << error;

    const std::string bytes = readAll(ogg);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    ogg_page page;
    long pageBytes = 0;
    int pages = 0;
    for (long got; (got = ogg_sync_pageseek(&sync, &page)) != 0;) {
      ASSERT_GT(got, 0) << "bytes skipped before page " << pages << ": a bad CRC or no page";
      pageBytes += got;
      bool completes = false;
      for (int i = 0; i < page.header[26]; ++i) completes |= page.header[27 + i] < 255;
      if (!completes) {
        EXPECT_EQ(ogg_page_granulepos(&page), -1) << "page " << pages;
      }
      ++pages;
    }
    ogg_sync_clear(&sync);
    EXPECT_EQ(pageBytes, static_cast<long>(bytes.size()));
    EXPECT_GT(pages, 10);
    const auto contents = tags::readLoudnessTags(ogg.string(), error);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->present.at(0), entries[0]);
    EXPECT_EQ(tags::decodedDigest(ogg.string(), {}, error), before);
  }
}

TEST(SafeRewrite, AFileChangedSinceItWasMeasuredIsLeftAndNoCopyStays) {
  fixtures::TempDir dir;
  const auto file = dir / "tone.wav";
  fixtures::writeWav(file, {48000, 1, 4800, fixtures::sine(1000.0, 48000, 0.1)});
  std::string error;
  const auto measured = tags::identityOf(file.string(), error);
  ASSERT_TRUE(measured);
  // Written to after its measuring: one byte more.
  std::ofstream(file, std::ios::app | std::ios::binary) << '\0';
  const std::string changed = readAll(file);
  bool changeRan = false;
  tags::RewriteSteps steps;
  steps.change = [&](const std::string&, std::string&) { return changeRan = true; };
  steps.check = [](const std::string&, const std::string&, std::string&) { return true; };
  EXPECT_FALSE(tags::rewriteSafely(file.string(), *measured, steps, false, error));
  EXPECT_NE(error.find("changed since it was measured"), std::string::npos) << error;
  EXPECT_FALSE(changeRan);
  EXPECT_EQ(readAll(file), changed);
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(SafeRewrite, AFailedCheckRemovesTheCopyAndKeepsTheOriginal) {
  fixtures::TempDir dir;
  const auto file = dir / "tone.wav";
  fixtures::writeWav(file, {48000, 1, 4800, fixtures::sine(1000.0, 48000, 0.1)});
  const std::string original = readAll(file);
  std::string error;
  const auto measured = tags::identityOf(file.string(), error);
  std::string seenCopy;
  tags::RewriteSteps steps;
  steps.change = [&](const std::string& copy, std::string&) {
    seenCopy = copy;
    std::ofstream(copy, std::ios::trunc) << "damaged";
    return true;
  };
  steps.check = [](const std::string&, const std::string&, std::string& words) {
    words = "the copy's audio differs";
    return false;
  };
  EXPECT_FALSE(tags::rewriteSafely(file.string(), *measured, steps, false, error));
  EXPECT_EQ(error, "the copy's audio differs");
  EXPECT_EQ(readAll(file), original);
  EXPECT_EQ(fs::path(seenCopy).parent_path(), dir.path());
  EXPECT_FALSE(fs::exists(seenCopy));
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(SafeRewrite, AFileWithAnotherHardLinkIsLeftAsRenamingWouldSplitThem) {
  fixtures::TempDir dir;
  const auto file = dir / "tone.wav";
  fixtures::writeWav(file, {48000, 1, 4800, fixtures::sine(1000.0, 48000, 0.1)});
  fs::create_hard_link(file, dir / "other-name.wav");
  const std::string original = readAll(file);
  std::string error;
  const auto measured = tags::identityOf(file.string(), error);
  tags::RewriteSteps steps;
  steps.change = [](const std::string&, std::string&) { return true; };
  steps.check = [](const std::string&, const std::string&, std::string&) { return true; };
  EXPECT_FALSE(tags::rewriteSafely(file.string(), *measured, steps, false, error));
  EXPECT_NE(error.find("hard links"), std::string::npos) << error;
  EXPECT_EQ(readAll(file), original);
  EXPECT_EQ(entriesIn(dir.path()), 2u);
}

TEST(SafeRewrite, TheReplacedFileKeepsItsModeAndALinkStaysALink) {
  fixtures::TempDir dir;
  const auto file = dir / "tone.wav";
  fixtures::writeWav(file, {48000, 1, 4800, fixtures::sine(1000.0, 48000, 0.1)});
  ::chmod(file.c_str(), 0640);
  const auto link = dir / "link.wav";
  fs::create_symlink(file.filename(), link);
  std::string error;
  const auto measured = tags::identityOf(link.string(), error);
  tags::RewriteSteps steps;
  steps.change = [](const std::string& copy, std::string&) {
    std::ofstream(copy, std::ios::app | std::ios::binary) << "tail";
    return true;
  };
  steps.check = [](const std::string&, const std::string&, std::string&) { return true; };
  ASSERT_TRUE(tags::rewriteSafely(link.string(), *measured, steps, false, error)) << error;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(readAll(file).ends_with("tail"));
  struct stat info {};
  ::stat(file.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(entriesIn(dir.path()), 2u);
}

}  // namespace
