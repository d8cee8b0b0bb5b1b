// --normalise: copies with one linear gain, measured independently: their loudness by
// libebur128 over the samples libsndfile reads back, their true peak by ffmpeg's soxr resampler
// at 8 times the rate; the ceiling lowers the gain and says the level reached; rate, channels
// and length in samples kept; inputs never touched; an input's folder refused without --suffix.
#include <ebur128.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include "CliFixtures.h"
#include "CliRunner.h"
#include "Ffmpeg.h"

namespace {

namespace fs = std::filesystem;

struct Decoded {
  int rate = 0;
  int channels = 0;
  int subtype = 0;
  std::vector<double> samples;
  std::int64_t frames() const {
    return channels == 0 ? -1 : static_cast<std::int64_t>(samples.size()) / channels;
  }
};

Decoded readBack(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  Decoded decoded{info.samplerate, info.channels, info.format & SF_FORMAT_SUBMASK, {}};
  decoded.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_double(file, decoded.samples.data(), info.frames);
  sf_close(file);
  return decoded;
}

double oracleIntegrated(const Decoded& decoded) {
  ebur128_state* state = ebur128_init(static_cast<unsigned>(decoded.channels),
                                      static_cast<unsigned long>(decoded.rate), EBUR128_MODE_I);
  ebur128_add_frames_double(state, decoded.samples.data(),
                            static_cast<std::size_t>(decoded.frames()));
  double lufs = 0.0;
  ebur128_loudness_global(state, &lufs);
  ebur128_destroy(&state);
  return lufs;
}

// The sample peak at 8 times the rate, through ffmpeg's soxr resampler, in dBFS.
double oversampledPeakDb(const fs::path& path, int rate) {
  const std::string raw = fixtures::ffmpegOutput(
      {"-i", path.string(), "-af", "aresample=" + std::to_string(8 * rate) + ":resampler=soxr",
       "-f", "f32le", "-c:a", "pcm_f32le", "-"});
  float peak = 0.0f;
  for (std::size_t i = 0; i + sizeof(float) <= raw.size(); i += sizeof(float)) {
    float value = 0.0f;
    std::memcpy(&value, raw.data() + i, sizeof value);
    peak = std::max(peak, std::fabs(value));
  }
  return 20.0 * std::log10(peak);
}

struct Snapshot {
  std::string bytes;
  timespec modified{};
  bool operator==(const Snapshot& other) const {
    return bytes == other.bytes && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

Snapshot snapshot(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return {cli::readFile(path), info.st_mtim};
}

// Two tones whose level swells and falls, 8 s and a little more, written as 24-bit or float
// WAV: band-limited, so that the BS.1770 true peak (4 times the rate) and the 8 times soxr
// reads agree. (A click with a hard edge reads up to 0.2 dB higher through soxr.)
fs::path writeMusic(const fs::path& path, fixtures::WavEncoding encoding) {
  fixtures::writeWav(
      path,
      {48000, 2, 8 * 48000 + 123,
       [](std::int64_t frame, int channel) {
         const double t = static_cast<double>(frame) / 48000.0;
         const double swell = 0.15 + 0.12 * std::sin(2 * M_PI * t / 7.0 + channel);
         return 0.35 * swell *
                (std::sin(2 * M_PI * 220.0 * t) + 0.5 * std::sin(2 * M_PI * 3000.0 * t + channel));
       }},
      encoding);
  return path;
}

struct CopyCase {
  std::string name;
  double target;
  bool expectLimited;
};

std::ostream& operator<<(std::ostream& out, const CopyCase& c) { return out << c.name; }

class NormalisedCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(NormalisedCopy, ReachesTheTargetOrTheCeilingAndKeepsTheFormat) {
  const CopyCase& tested = GetParam();
  fixtures::TempDir dir;
  const fs::path input = writeMusic(dir / "music.wav", fixtures::WavEncoding::Pcm24);
  const Snapshot before = snapshot(input);
  const cli::CliRun r = cli::runCli({"--jsonl", "--normalise", std::to_string(tested.target),
                                     "--out", (dir / "out").string(), input.string()},
                                    dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto line = cli::parseJsonLines(r.out).at(0);
  const auto& copy = line.at("copy");
  EXPECT_EQ(copy.at("file"), (dir / "out" / "music.flac").string());
  EXPECT_EQ(copy.at("limited_by_ceiling"), tested.expectLimited);

  const Decoded source = readBack(input);
  const Decoded written = readBack(dir / "out" / "music.flac");
  EXPECT_EQ(written.rate, source.rate);
  EXPECT_EQ(written.channels, source.channels);
  EXPECT_EQ(written.frames(), source.frames());
  EXPECT_EQ(written.subtype, SF_FORMAT_PCM_24);

  const double measured = oracleIntegrated(written);
  const double reached = copy.at("reached_lufs").get<double>();
  EXPECT_NEAR(measured, reached, 0.1);
  EXPECT_NEAR(copy.at("integrated_lufs").get<double>(), measured, 0.1);
  if (tested.expectLimited) {
    EXPECT_LT(reached, tested.target - 1.0);
    // Lowered only as far as the ceiling: the peak stands at it.
    EXPECT_GE(oversampledPeakDb(dir / "out" / "music.flac", written.rate), -1.0 - 0.05);
  } else {
    EXPECT_NEAR(measured, tested.target, 0.1);
  }
  EXPECT_LE(oversampledPeakDb(dir / "out" / "music.flac", written.rate), -1.0 + 0.02);
  EXPECT_TRUE(snapshot(input) == before);
  // Nothing but the copy in the folder: no temporary file left.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Copies, NormalisedCopy,
                         ::testing::Values(CopyCase{"Quieter", -23.0, false},
                                           CopyCase{"Louder", -16.0, false},
                                           CopyCase{"StoppedByTheCeiling", -3.0, true}),
                         [](const auto& tested) { return tested.param.name; });

TEST(NormalisedCopyFolder, AnInputsFolderIsRefusedWithoutASuffix) {
  fixtures::TempDir dir;
  const fs::path input = cli::writeSine(dir / "tone.wav", -20.0, 4.0);
  const Snapshot before = snapshot(input);
  const cli::CliRun refused = cli::runCli(
      {"--normalise", "-23", "--out", dir.path().string(), "--format", "wav", input.string()},
      dir.path());
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--suffix"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir / "tone.flac"));

  const cli::CliRun suffixed =
      cli::runCli({"--jsonl", "--normalise", "-23", "--out", dir.path().string(), "--format", "wav",
                   "--suffix", "-23", input.string()},
                  dir.path());
  ASSERT_EQ(suffixed.status, 0) << suffixed.err;
  EXPECT_TRUE(fs::exists(dir / "tone-23.wav"));
  EXPECT_TRUE(snapshot(input) == before);
  // The same name as the input: the copy would replace it, and is refused.
  const cli::CliRun same = cli::runCli({"--normalise", "-23", "--out", dir.path().string(),
                                        "--format", "wav", "--suffix", "", input.string()},
                                       dir.path());
  EXPECT_EQ(same.status, 2);
  EXPECT_TRUE(snapshot(input) == before);
}

// Another input where a copy would go: the copy of tone.wav with the suffix -n is
// DIR/tone-n.wav, and DIR/tone-n.wav is an input of the same run. That input stays as it
// was, and the copy that would have replaced it fails its file.
TEST(NormalisedCopyFolder, ACopyNeverReplacesAnotherInput) {
  fixtures::TempDir dir;
  const fs::path first = cli::writeSine(dir / "tone.wav", -20.0, 2.0);
  fs::create_directory(dir / "out");
  const fs::path second = cli::writeSine(dir / "out" / "tone-n.wav", -30.0, 2.0);
  const Snapshot before = snapshot(second);
  const cli::CliRun r =
      cli::runCli({"--jsonl", "--normalise", "-23", "--out", (dir / "out").string(), "--format",
                   "wav", "--suffix", "-n", first.string(), second.string()},
                  dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("the copy would replace another input"), std::string::npos) << r.err;
  EXPECT_TRUE(snapshot(second) == before);
  EXPECT_TRUE(fs::exists(dir / "out" / "tone-n-n.wav")) << "the other input's own copy";
}

TEST(NormalisedCopyFormat, FloatStaysFloatInWavAndFlacSaysWhatItHolds) {
  fixtures::TempDir dir;
  const fs::path input = writeMusic(dir / "float.wav", fixtures::WavEncoding::Float32);
  const fs::path out = dir / "out";
  const cli::CliRun wav = cli::runCli(
      {"--normalise", "-20", "--out", out.string(), "--format", "wav", input.string()}, dir.path());
  ASSERT_EQ(wav.status, 0) << wav.err;
  EXPECT_EQ(readBack(out / "float.wav").subtype, SF_FORMAT_FLOAT);
  EXPECT_NE(wav.out.find("(wav float)"), std::string::npos) << wav.out;
  const cli::CliRun flac =
      cli::runCli({"--normalise", "-20", "--out", out.string(), input.string()}, dir.path());
  ASSERT_EQ(flac.status, 0) << flac.err;
  EXPECT_NE(flac.out.find("FLAC holds no float"), std::string::npos) << flac.out;
}

TEST(NormalisedCopyAlbum, OneGainForTheWholeAlbum) {
  fixtures::TempDir dir;
  fs::create_directory(dir / "A");
  cli::writeSine(dir / "A" / "loud.wav", -10.0, 4.0);
  cli::writeSine(dir / "A" / "soft.wav", -16.0, 4.0);
  const cli::CliRun r = cli::runCli({"--album", "--jsonl", "--normalise", "-23", "--out",
                                     (dir / "out").string(), (dir / "A").string()},
                                    dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = cli::parseJsonLines(r.out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].at("copy").at("gain_db"), lines[1].at("copy").at("gain_db"));
  EXPECT_EQ(lines[0].at("copy").at("album_gain"), true);
  // The two copies keep their 6 dB apart, in the folder's place under the copies' folder.
  const double loud = oracleIntegrated(readBack(dir / "out" / "A" / "loud.flac"));
  const double soft = oracleIntegrated(readBack(dir / "out" / "A" / "soft.flac"));
  EXPECT_NEAR(loud - soft, 6.0, 0.05);
}

TEST(NormalisedCopyOptions, NormaliseAndOutGoTogether) {
  fixtures::TempDir dir;
  const fs::path input = cli::writeSine(dir / "tone.wav", -20.0, 1.0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--normalise", "-23"},
        {"--out", dir.path().string()},
        {"--normalise", "loud", "--out", "x"},
        {"--normalise", "-23", "--out", "x", "--format", "mp3"},
        {"--normalise", "-23", "--out", "x", "--ceiling", "3"}}) {
    std::vector<std::string> all = args;
    all.push_back(input.string());
    EXPECT_EQ(cli::runCli(all, dir.path()).status, 2) << args[0];
  }
  EXPECT_FALSE(fs::exists(dir / "x"));
}

}  // namespace

namespace {

TEST(NormalisedCopyOutput, CsvEndsEachRowWithTheCopysColumns) {
  fixtures::TempDir dir;
  const fs::path input = cli::writeSine(dir / "tone.wav", -20.0, 4.0);  // -19.99 LUFS
  const cli::CliRun r = cli::runCli(
      {"--csv", "--normalise", "-23", "--out", (dir / "out").string(), input.string()}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string header = r.out.substr(0, r.out.find("\r\n"));
  EXPECT_TRUE(
      header.ends_with(",copy_file,copy_gain_db,copy_limited_by_ceiling,"
                       "copy_integrated_lufs,copy_true_peak_dbtp,copy_error"))
      << header;
  EXPECT_TRUE(r.out.ends_with("," + (dir / "out" / "tone.flac").string() +
                              ",-3.01,false,-23.00,-23.01,\r\n"))
      << r.out;
}

}  // namespace

namespace {

// The samples ffmpeg decodes from path, counted (16-bit, so bytes / 2 / channels).
std::size_t decodedFrames(const fs::path& path, int channels) {
  return fixtures::ffmpegOutput({"-i", path.string(), "-f", "s16le", "-c:a", "pcm_s16le", "-"})
             .size() /
         2 / static_cast<std::size_t>(channels);
}

// Whether the file's tags (or its audio stream's) hold the title "Night", as ffprobe reads them
// (the name in any case: a Vorbis comment's is matched without).
bool titledNight(const fs::path& path) {
  const std::string tags = fixtures::ffmpegOutput(
      {"-i", path.string(), "-map_metadata", "0:s:a:0", "-f", "ffmetadata", "-"});
  const std::string global = fixtures::ffmpegOutput({"-i", path.string(), "-f", "ffmetadata", "-"});
  const std::string all = tags + global;
  return all.find("title=Night") != std::string::npos ||
         all.find("TITLE=Night") != std::string::npos;
}

TEST(NormalisedCopySameFormat, ALossySourceIsEncodedAgainInItsFormatAndSaysSo) {
  fixtures::TempDir dir;
  const fs::path wav = writeMusic(dir / "music.wav", fixtures::WavEncoding::Pcm24);
  struct Lossy {
    const char* name;
    const char* codec;
    const char* encoder;
  };
  std::vector<std::string> args = {
      "--jsonl", "--normalise", "-20", "--out", (dir / "out").string(), "--format", "same"};
  const std::vector<Lossy> sources = {{"music.mp3", "libmp3lame", "libmp3lame"},
                                      {"music.opus", "libopus", "libopus"},
                                      {"music.m4a", "aac", "aac"}};
  for (const Lossy& lossy : sources) {
    ASSERT_TRUE(fixtures::runFfmpeg({"-i", wav.string(), "-metadata", "title=Night", "-c:a",
                                     lossy.codec, "-b:a", "160k", (dir / lossy.name).string()}));
    args.push_back((dir / lossy.name).string());
  }
  const fs::path flac = dir / "lossless.flac";
  ASSERT_TRUE(fixtures::runFfmpeg({"-i", wav.string(), flac.string()}));
  args.push_back(flac.string());
  const cli::CliRun r = cli::runCli(args, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = cli::parseJsonLines(r.out);
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(sources[i].name);
    const auto& copy = lines[i].at("copy");
    const fs::path written = dir / "out" / sources[i].name;
    EXPECT_EQ(copy.at("file"), written.string());
    EXPECT_NE(copy.at("format").get<std::string>().find(std::string("re-encoded with ") +
                                                        sources[i].encoder),
              std::string::npos)
        << copy;
    EXPECT_EQ(decodedFrames(written, 2), decodedFrames(dir / sources[i].name, 2));
    EXPECT_TRUE(titledNight(written));
    // A second generation of lossy coding: near the target, not to a tenth.
    EXPECT_NEAR(copy.at("integrated_lufs").get<double>(), -20.0, 0.5);
  }
  EXPECT_EQ(lines[3].at("copy").at("file"), (dir / "out" / "lossless.flac").string());
  EXPECT_EQ(lines[3].at("copy").at("format"), "flac 24-bit");
}

}  // namespace

namespace {

// Ctrl-C at any moment, once or twice (the second ends the program at once): the copies'
// folder holds only complete copies, never a part of one nor a temporary file.
TEST(NormalisedCopyInterrupted, LeavesNoPartOfACopy) {
  fixtures::TempDir dir;
  const fs::path input = dir / "long.wav";
  fixtures::writeWav(input, {48000, 2, 60 * 48000, fixtures::sine(440.0, 48000, 0.3)},
                     fixtures::WavEncoding::Pcm24);
  const std::int64_t sourceFrames = readBack(input).frames();
  for (const int delayMs : {20, 100, 300}) {
    for (const bool twice : {false, true}) {
      SCOPED_TRACE(std::to_string(delayMs) + (twice ? " ms, twice" : " ms"));
      const fs::path out = dir / ("out-" + std::to_string(delayMs) + (twice ? "-twice" : ""));
      cli::CliProcess process(
          {"--normalise", "-23", "--out", out.string(), "-j", "1", input.string()},
          dir / "stdout.txt", dir / "stderr.txt");
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      ::kill(process.pid(), SIGINT);
      if (twice) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(process.pid(), SIGINT);
      }
      const int status = process.wait();
      EXPECT_TRUE(status == 130 || status == 0 || status == 1) << status;
      if (!fs::exists(out)) continue;
      for (const auto& entry : fs::directory_iterator(out)) {
        EXPECT_EQ(entry.path().filename(), "long.flac") << "left behind: " << entry.path();
        EXPECT_EQ(readBack(entry.path()).frames(), sourceFrames) << "a part of a copy";
      }
    }
  }
}

}  // namespace

namespace {

// Copies are written several at a time: the output is the same whatever -j, an album's line
// after its tracks, and two files named with one name get one copy and a refusal, in input
// order.
TEST(NormalisedCopyJobs, TheOutputIsTheSameWhateverTheNumberOfJobs) {
  fixtures::TempDir dir;
  for (const char* folder : {"A", "B"}) fs::create_directory(dir / folder);
  for (const char* file : {"A/1.wav", "A/2.wav", "A/3.wav", "B/1.wav", "B/4.wav"}) {
    cli::writeSine(dir / file, -30.0 + static_cast<double>(std::strlen(file)), 5.0);
  }
  std::string first;
  for (const char* jobs : {"1", "4"}) {
    const fs::path out = dir / "out";
    fs::remove_all(out);
    std::vector<std::string> args = {"--album",     "--jsonl", "-j",    jobs,
                                     "--normalise", "-23",     "--out", out.string()};
    for (const char* file : {"A/1.wav", "A/2.wav", "A/3.wav", "B/1.wav", "B/4.wav"}) {
      args.push_back((dir / file).string());
    }
    const cli::CliRun r = cli::runCli(args, dir.path());
    ASSERT_EQ(r.status, 1) << "B/1.wav's copy would take A/1.wav's name";
    if (first.empty()) {
      first = r.out;
      const auto lines = cli::parseJsonLines(r.out);
      ASSERT_EQ(lines.size(), 7u);
      EXPECT_EQ(lines[3].at("kind"), "album");
      EXPECT_TRUE(lines[4].at("copy").contains("error")) << lines[4];
      EXPECT_FALSE(lines[0].at("copy").contains("error")) << lines[0];
    } else {
      EXPECT_EQ(r.out, first);
    }
  }
}

}  // namespace

namespace {

TEST(NormalisedCopyFolder, AWalkedFoldersFilesKeepTheirPlaceUnderTheCopiesFolder) {
  fixtures::TempDir dir;
  for (const char* folder : {"Music/A/CD1", "Music/B"}) fs::create_directories(dir / folder);
  for (const char* file : {"Music/A/CD1/01.wav", "Music/B/01.wav"}) {
    cli::writeSine(dir / file, -20.0, 3.0);
  }
  const fs::path single = cli::writeSine(dir / "single.wav", -20.0, 3.0);
  const cli::CliRun r = cli::runCli({"--normalise", "-23", "--out", (dir / "out").string(),
                                     (dir / "Music").string() + "/", single.string()},
                                    dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "Music" / "A" / "CD1" / "01.flac"));
  EXPECT_TRUE(fs::exists(dir / "out" / "Music" / "B" / "01.flac"));
  EXPECT_TRUE(fs::exists(dir / "out" / "single.flac"));
  // The copies' folder above the walked one puts each copy in its own file's folder.
  const cli::CliRun refused = cli::runCli(
      {"--normalise", "-23", "--out", dir.path().string(), (dir / "Music").string()}, dir.path());
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--suffix"), std::string::npos) << refused.err;
}

}  // namespace
