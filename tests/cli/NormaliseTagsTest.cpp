// --normalise's copies carry their source's tags: sources made by ffmpeg in four containers
// (FLAC's Vorbis comments and picture block, MP3's ID3v2.4 with an APIC frame, Ogg Vorbis's
// comments, M4A's atoms with cover art), given ReplayGain tags by --tag and an R128 gain, are
// copied into FLAC and WAV, and ffprobe (an independent reader) finds in each copy the title,
// artist, album, track, date and custom tag, and the cover picture byte for byte with its type,
// but none of the source's loudness tags. A copy re-encoded in the source's own format (MP3,
// M4A) carries the picture too, and drops them as well. From Matroska, which TagLib does not
// read, the text as FFmpeg reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "CliFixtures.h"
#include "CliRunner.h"
#include "Ffmpeg.h"

namespace {

namespace fs = std::filesystem;

// The tags every source is made with, as ffprobe names them in the copies (any case).
const std::vector<std::pair<std::string, std::string>> kTextTags = {
    {"title", "Nachtstück Nº 3"},
    {"artist", "Ana Ölmez"},
    {"album", "Live at the Hall"},
    {"track", "3/12"},
    {"date", "2021"},
};
constexpr const char* kCustomName = "SESSION_NOTE";
constexpr const char* kCustomValue = "second take";

struct Source {
  const char* name;
  const char* codec;   // ffmpeg's options for the audio
  bool picture;        // made with the cover as an attached picture
  bool customAndR128;  // a custom tag and an R128 gain (ffmpeg's MP4 muxer writes neither)
};

const Source kSources[] = {
    {"from-flac.flac", "-c:a flac", true, true},
    {"from-mp3.mp3", "-c:a libmp3lame -b:a 192k", true, true},
    {"from-ogg.ogg", "-c:a libvorbis", false, true},
    {"from-m4a.m4a", "-c:a aac -b:a 192k", true, false},
};

bool isLoudnessTag(const std::string& key) {
  std::string name = key;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name.rfind("REPLAYGAIN_", 0) == 0 || name.rfind("R128_", 0) == 0;
}

std::vector<std::string> loudnessTagsOf(const fs::path& file) {
  std::vector<std::string> found;
  for (const auto& [key, value] : cli::probedTags(file)) {
    if (isLoudnessTag(key)) found.push_back(key);
  }
  return found;
}

// The file's attached pictures as ffprobe lists them: each stream's disposition and type.
struct Pictures {
  int count = 0;
  std::string type;  // the first one's ("Cover (front)")
};

Pictures picturesOf(const fs::path& file) {
  const auto probed = nlohmann::json::parse(fixtures::ffprobeOutput(
      {"-show_entries", "stream=codec_type:stream_disposition=attached_pic:stream_tags=comment",
       "-of", "json", file.string()}));
  Pictures pictures;
  for (const auto& stream : probed.value("streams", nlohmann::json::array())) {
    if (stream.at("disposition").value("attached_pic", 0) != 1) continue;
    if (pictures.count++ == 0 && stream.contains("tags"))
      pictures.type = stream.at("tags").value("comment", "");
  }
  return pictures;
}

// The first attached picture's bytes, as ffmpeg copies the stream out.
std::string firstPicture(const fs::path& file) {
  return fixtures::ffmpegOutput(
      {"-i", file.string(), "-map", "0:v:0", "-c", "copy", "-f", "image2pipe", "-"});
}

class NormalisedCopyTags : public ::testing::Test {
 protected:
  NormalisedCopyTags() {
    cli::writeSine(dir_ / "tone.wav", -24.0, 3.0);
    cover_ = dir_ / "cover.png";
    EXPECT_TRUE(fixtures::runFfmpeg(
        {"-f", "lavfi", "-i", "testsrc=size=32x24", "-frames:v", "1", cover_.string()}));
  }

  // The source, its tags and picture written by ffmpeg, then tagged by --tag.
  fs::path makeSource(const Source& source) {
    std::vector<std::string> args = {"-i", (dir_ / "tone.wav").string()};
    if (source.picture) {
      args.insert(args.end(),
                  {"-i", cover_.string(), "-map", "0:a", "-map", "1:v", "-c:v", "copy",
                   "-disposition:v:0", "attached_pic", "-metadata:s:v", "comment=Cover (front)"});
    }
    for (const auto& [key, value] : kTextTags)
      args.insert(args.end(), {"-metadata", key + "=" + value});
    if (source.customAndR128) {
      args.insert(args.end(), {"-metadata", std::string(kCustomName) + "=" + kCustomValue,
                               "-metadata", "R128_TRACK_GAIN=-512"});
    }
    for (const std::string& option : fixtures::splitArguments(source.codec)) args.push_back(option);
    const fs::path file = dir_ / source.name;
    args.push_back(file.string());
    EXPECT_TRUE(fixtures::runFfmpeg(args)) << source.name;
    const cli::CliRun tagged = cli::runCli({"--tag", file.string()}, dir_.path());
    EXPECT_EQ(tagged.status, 0) << tagged.err;
    return file;
  }

  fixtures::TempDir dir_;
  fs::path cover_;
};

TEST_F(NormalisedCopyTags, FlacAndWavCopiesCarryTheSourcesTagsAndPictureButNoLoudnessTag) {
  std::vector<std::string> sources;
  for (const Source& source : kSources) {
    const fs::path file = makeSource(source);
    ASSERT_FALSE(loudnessTagsOf(file).empty()) << source.name << " has no loudness tag to drop";
    sources.push_back(file.string());
  }
  const std::string coverBytes = cli::readFile(cover_);
  for (const char* format : {"flac", "wav"}) {
    SCOPED_TRACE(format);
    const fs::path out = dir_ / (std::string("out-") + format);
    std::vector<std::string> args = {"--jsonl",    "--normalise", "-20", "--out",
                                     out.string(), "--format",    format};
    args.insert(args.end(), sources.begin(), sources.end());
    const cli::CliRun run = cli::runCli(args, dir_.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = cli::parseJsonLines(run.out);
    ASSERT_EQ(lines.size(), std::size(kSources));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const Source& source = kSources[i];
      SCOPED_TRACE(source.name);
      const auto& copy = lines[i].at("copy");
      ASSERT_TRUE(copy.contains("integrated_lufs")) << copy;  // written, and measured again
      const fs::path written = copy.at("file").get<std::string>();
      EXPECT_EQ(written.extension(), std::string(".") + format);
      const auto tags = cli::probedTags(written);
      for (const auto& [key, value] : kTextTags) EXPECT_EQ(cli::tagValue(tags, key), value) << key;
      EXPECT_EQ(cli::tagValue(tags, kCustomName), source.customAndR128 ? kCustomValue : "");
      EXPECT_EQ(loudnessTagsOf(written), std::vector<std::string>{});
      const Pictures pictures = picturesOf(written);
      EXPECT_EQ(pictures.count, source.picture ? 1 : 0);
      if (source.picture && pictures.count == 1) {
        EXPECT_EQ(pictures.type, "Cover (front)");
        EXPECT_TRUE(firstPicture(written) == coverBytes) << "the picture's bytes changed";
      }
    }
  }
}

// FFmpeg's muxers carry the text but not the pictures, and the loudness tags they were given.
TEST_F(NormalisedCopyTags, ACopyEncodedAgainInItsFormatCarriesThePictureAndNoLoudnessTag) {
  const fs::path out = dir_ / "out";
  std::vector<std::string> args = {"--jsonl",    "--normalise", "-20", "--out",
                                   out.string(), "--format",    "same"};
  for (const Source* source : {&kSources[1], &kSources[3]}) {
    args.push_back(makeSource(*source).string());
  }
  const cli::CliRun run = cli::runCli(args, dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string coverBytes = cli::readFile(cover_);
  for (const Source* source : {&kSources[1], &kSources[3]}) {
    SCOPED_TRACE(source->name);
    const fs::path written = out / source->name;
    const auto tags = cli::probedTags(written);
    EXPECT_EQ(cli::tagValue(tags, "title"), "Nachtstück Nº 3");
    EXPECT_EQ(cli::tagValue(tags, kCustomName), source->customAndR128 ? kCustomValue : "");
    EXPECT_EQ(loudnessTagsOf(written), std::vector<std::string>{});
    EXPECT_EQ(picturesOf(written).count, 1);
    EXPECT_TRUE(firstPicture(written) == coverBytes) << "the picture's bytes changed";
  }
}

// Matroska, which TagLib does not read: the text as FFmpeg reads it, under the copy's names.
TEST_F(NormalisedCopyTags, AMatroskaSourcesTextIsCarriedAsFfmpegReadsIt) {
  const fs::path mka = dir_ / "from-mka.mka";
  ASSERT_TRUE(fixtures::runFfmpeg(
      {"-i", (dir_ / "tone.wav").string(), "-metadata", "title=Nachtstück Nº 3", "-metadata",
       "album_artist=Ensemble", "-metadata", "track=7", "-metadata",
       "REPLAYGAIN_TRACK_GAIN=-4.00 dB", "-c:a", "flac", mka.string()}));
  ASSERT_EQ(cli::tagValue(cli::probedTags(mka), "REPLAYGAIN_TRACK_GAIN"), "-4.00 dB");
  for (const char* format : {"flac", "wav"}) {
    SCOPED_TRACE(format);
    const fs::path out = dir_ / (std::string("out-") + format);
    const cli::CliRun run =
        cli::runCli({"--normalise", "-20", "--out", out.string(), "--format", format, mka.string()},
                    dir_.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path written = out / (std::string("from-mka.") + format);
    const auto tags = cli::probedTags(written);
    EXPECT_EQ(cli::tagValue(tags, "title"), "Nachtstück Nº 3");
    EXPECT_EQ(cli::tagValue(tags, "album_artist"), "Ensemble");
    EXPECT_EQ(cli::tagValue(tags, "track"), "7");
    EXPECT_EQ(loudnessTagsOf(written), std::vector<std::string>{});
  }
}

// A source with no tags at all gives a copy with none, and the copy is written.
TEST_F(NormalisedCopyTags, ASourceWithoutTagsGivesACopyWithout) {
  const fs::path out = dir_ / "out";
  const cli::CliRun run = cli::runCli({"--jsonl", "--normalise", "-20", "--out", out.string(),
                                       "--format", "flac", (dir_ / "tone.wav").string()},
                                      dir_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path written = out / "tone.flac";
  EXPECT_TRUE(cli::parseJsonLines(run.out).at(0).at("copy").contains("integrated_lufs"));
  EXPECT_EQ(picturesOf(written).count, 0);
  EXPECT_EQ(cli::tagValue(cli::probedTags(written), "title"), "");
}

}  // namespace
