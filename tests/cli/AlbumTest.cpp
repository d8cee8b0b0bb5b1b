// --album: an album's loudness measured over all its tracks' gated blocks together, checked
// against libebur128's measurement of several states as one (ebur128_loudness_global_multiple,
// ebur128_loudness_range_multiple) on the same samples; albums grouped by folder and by tag;
// the album's values in every output format.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "CliFixtures.h"
#include "CliRunner.h"
#include "Ffmpeg.h"

namespace {

namespace fs = std::filesystem;

// One track: a signal, written as 32-bit float WAV so that libebur128 reads the same samples.
struct Track {
  std::string name;
  fixtures::Signal signal;
};

fixtures::SampleFunction scaled(fixtures::SampleFunction f, double gainDb) {
  const double gain = std::pow(10.0, gainDb / 20.0);
  return [f, gain](std::int64_t frame, int channel) { return gain * f(frame, channel); };
}

// A tone switched on and off: 0.5 s at level dBFS, 0.5 s at 20 dB less.
fixtures::SampleFunction steps(int rate, double dbfs) {
  return [rate, dbfs](std::int64_t frame, int) {
    const double level = (frame / (rate / 2)) % 2 == 0 ? dbfs : dbfs - 20.0;
    return std::pow(10.0, level / 20.0) * std::sin(2.0 * M_PI * 440.0 * frame / rate);
  };
}

struct Oracle {
  double integrated;
  double range;
};

// libebur128 over the tracks' samples, one state per track, gated as one.
Oracle albumOracle(const std::vector<Track>& tracks) {
  std::vector<ebur128_state*> states;
  for (const Track& track : tracks) {
    ebur128_state* state = ebur128_init(static_cast<unsigned>(track.signal.channels),
                                        static_cast<unsigned long>(track.signal.sampleRate),
                                        EBUR128_MODE_I | EBUR128_MODE_LRA);
    std::vector<double> samples = fixtures::render(track.signal);
    for (double& s : samples) s = static_cast<float>(s);  // as the WAV holds them
    ebur128_add_frames_double(state, samples.data(), static_cast<std::size_t>(track.signal.frames));
    states.push_back(state);
  }
  Oracle oracle{};
  ebur128_loudness_global_multiple(states.data(), states.size(), &oracle.integrated);
  ebur128_loudness_range_multiple(states.data(), states.size(), &oracle.range);
  for (ebur128_state*& state : states) ebur128_destroy(&state);
  return oracle;
}

struct AlbumCase {
  std::string name;
  std::vector<Track> tracks;
  // Every track steady at the scale of 3 s, so that libebur128's short-term value every
  // second ranks as ours every 100 ms (EBU Tech 3342 of 2016) do: the range is compared.
  bool steady = false;
};

std::ostream& operator<<(std::ostream& out, const AlbumCase& c) { return out << c.name; }

std::vector<AlbumCase> albumCases() {
  const auto music48 = fixtures::music(48000);
  const auto music44 = fixtures::music(44100);
  return {
      // Averaging the two tracks' values would give about 13 LU less than the album's
      // loudness: the quiet track's blocks fall below the album's relative gate.
      {"OneLoudOneQuiet",
       {{"01 loud.wav", {48000, 2, 20 * 48000, music48}},
        {"02 quiet.wav", {48000, 2, 20 * 48000, scaled(music48, -26.0)}}}},
      // Within 10 LU of each other, every block counts, each by its length.
      {"ThreeTracksOfOtherRatesAndLayouts",
       {{"a.wav", {44100, 2, 12 * 44100, music44}},
        {"b.wav", {48000, 1, 8 * 48000, steps(48000, -12.0)}},
        {"c.wav", {96000, 2, 10 * 96000, scaled(fixtures::music(96000), -7.0)}}}},
      {"OneTrack", {{"only.wav", {48000, 2, 15 * 48000, steps(48000, -9.0)}}}, true},
      // Three steady levels 6 dB apart: the range spans the loudest and the softest.
      {"ThreeSteadyLevels",
       {{"1.wav", {48000, 2, 10 * 48000, fixtures::sine(1000.0, 48000, 0.25)}},
        {"2.wav", {44100, 2, 10 * 44100, fixtures::sine(1000.0, 44100, 0.125)}},
        {"3.wav", {48000, 1, 10 * 48000, steps(48000, -9.0)}}},
       true},
  };
}

class AlbumLoudness : public ::testing::TestWithParam<AlbumCase> {};

TEST_P(AlbumLoudness, GatesTheUnionOfItsTracksBlocksAsLibebur128Does) {
  const AlbumCase& album = GetParam();
  fixtures::TempDir dir;
  fs::create_directory(dir / "album");
  for (const Track& track : album.tracks) {
    fixtures::writeWav(dir / "album" / track.name, track.signal, fixtures::WavEncoding::Float32);
  }
  const cli::CliRun r = cli::runCli({"--album", "--jsonl", (dir / "album").string()}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = cli::parseJsonLines(r.out);
  ASSERT_EQ(lines.size(), album.tracks.size() + 1) << r.out;
  const nlohmann::json& albumLine = lines.back();
  EXPECT_EQ(albumLine.at("kind"), "album");
  EXPECT_EQ(albumLine.at("tracks"), album.tracks.size());

  const Oracle oracle = albumOracle(album.tracks);
  const double integrated = albumLine.at("integrated_lufs").get<double>();
  EXPECT_NEAR(integrated, oracle.integrated, 0.015);
  if (album.steady) {
    EXPECT_NEAR(albumLine.at("loudness_range_lu").get<double>(), oracle.range, 0.02);
  }
  EXPECT_NEAR(albumLine.at("gain_db").get<double>(), -18.0 - oracle.integrated, 0.015);

  double largestTruePeak = -INFINITY;
  double sumOfTrackValues = 0.0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const nlohmann::json& file = lines[i];
    EXPECT_EQ(file.at("album_integrated_lufs"), albumLine.at("integrated_lufs"));
    EXPECT_EQ(file.at("album_true_peak_dbtp"), albumLine.at("true_peak_dbtp"));
    EXPECT_EQ(file.at("album_gain_db"), albumLine.at("gain_db"));
    largestTruePeak = std::max(largestTruePeak, file.at("true_peak_dbtp").get<double>());
    sumOfTrackValues += file.at("integrated_lufs").get<double>();
  }
  EXPECT_DOUBLE_EQ(albumLine.at("true_peak_dbtp").get<double>(), largestTruePeak);
  if (album.name == "OneLoudOneQuiet") {
    EXPECT_GT(integrated - sumOfTrackValues / 2.0, 10.0);
  }
  if (album.name == "OneTrack") {
    EXPECT_EQ(albumLine.at("integrated_lufs"), lines[0].at("integrated_lufs"));
  }
}

INSTANTIATE_TEST_SUITE_P(Albums, AlbumLoudness, ::testing::ValuesIn(albumCases()),
                         [](const auto& tested) { return tested.param.name; });

std::vector<std::string> keysOf(const std::vector<nlohmann::json>& lines) {
  std::vector<std::string> keys;
  for (const auto& line : lines) {
    keys.push_back(line.contains("file") ? line.at("file").get<std::string>()
                                         : "album " + line.at("album").get<std::string>());
  }
  return keys;
}

TEST(AlbumGrouping, ByFolderPutsEachFoldersFilesTogetherInThePlaceOfItsFirst) {
  fixtures::TempDir dir;
  for (const char* folder : {"A", "A/sub", "B"}) fs::create_directories(dir / folder);
  for (const char* file : {"A/1.wav", "A/sub/x.wav", "A/z.wav", "B/1.wav"}) {
    cli::writeSine(dir / file, -20.0, 3.0);
  }
  const std::string a = (dir / "A").string();
  const std::string b = (dir / "B").string();
  // A walk sorts A/sub between A/1.wav and A/z.wav; a named file of B comes between A's.
  const cli::CliRun r = cli::runCli(
      {"--album", "--jsonl", a + "/1.wav", b + "/1.wav", a + "/sub", a + "/z.wav"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(keysOf(cli::parseJsonLines(r.out)),
            (std::vector<std::string>{a + "/1.wav", a + "/z.wav", "album " + a, b + "/1.wav",
                                      "album " + b, a + "/sub/x.wav", "album " + a + "/sub"}));
}

TEST(AlbumGrouping, ByTagJoinsDiscsAndFoldersOfOneAlbumArtistAndAlbum) {
  fixtures::TempDir dir;
  for (const char* folder : {"CD1", "CD2", "Other"}) fs::create_directories(dir / folder);
  const auto source = cli::writeSine(dir / "source.wav", -20.0, 3.0);
  struct Tagged {
    const char* file;
    std::vector<std::string> metadata;
  };
  const std::vector<Tagged> files = {
      {"CD1/01.flac", {"album=Night", "album_artist=Ensemble", "artist=Solo", "disc=1"}},
      {"Other/01.mp3", {"album=Night", "album_artist=Someone Else"}},
      {"CD2/01.mp3", {"album=Night", "album_artist=Ensemble", "disc=2"}},
      {"Other/untagged.flac", {}},
      {"CD2/02.flac", {"album=Night", "artist=Ensemble", "disc=2"}},  // artist stands in
  };
  for (const Tagged& tagged : files) {
    std::vector<std::string> args = {"-i", source.string()};
    for (const std::string& m : tagged.metadata) args.insert(args.end(), {"-metadata", m});
    args.push_back((dir / tagged.file).string());
    ASSERT_TRUE(fixtures::runFfmpeg(args)) << tagged.file;
  }
  std::vector<std::string> args = {"--album-by", "tag", "--jsonl"};
  for (const Tagged& tagged : files) args.push_back((dir / tagged.file).string());
  const cli::CliRun r = cli::runCli(args, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = cli::parseJsonLines(r.out);
  const auto p = [&dir](const char* file) { return (dir / file).string(); };
  EXPECT_EQ(keysOf(lines), (std::vector<std::string>{
                               p("CD1/01.flac"), p("CD2/01.mp3"), p("CD2/02.flac"), "album Night",
                               p("Other/01.mp3"), "album Night", p("Other/untagged.flac")}));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[3].at("album_artist"), "Ensemble");
  EXPECT_EQ(lines[3].at("tracks"), 3);
  EXPECT_EQ(lines[5].at("album_artist"), "Someone Else");
  EXPECT_FALSE(lines[6].contains("album_integrated_lufs"));
}

TEST(AlbumOutput, JsonCsvAndTextCarryTheAlbumAndReferenceMovesTheGain) {
  fixtures::TempDir dir;
  fs::create_directory(dir / "A");
  cli::writeSine(dir / "A" / "1.wav", -20.0, 4.0);  // -20 LUFS (a 1 kHz sine, stereo)
  cli::writeSine(dir / "A" / "2.wav", -20.0, 4.0);
  const std::string a = (dir / "A").string();

  const cli::CliRun json = cli::runCli({"--album", "--json", "--reference", "-23", a}, dir.path());
  ASSERT_EQ(json.status, 0) << json.err;
  const auto array = nlohmann::json::parse(json.out);
  ASSERT_EQ(array.size(), 3u);
  EXPECT_EQ(array[2].at("kind"), "album");
  EXPECT_NEAR(array[2].at("integrated_lufs").get<double>(), -20.0, 0.02);
  EXPECT_NEAR(array[2].at("gain_db").get<double>(), -3.0, 0.02);
  EXPECT_NEAR(array[0].at("album_gain_db").get<double>(), -3.0, 0.02);
  EXPECT_EQ(array[2].at("reference_lufs"), -23.0);

  const cli::CliRun csv = cli::runCli({"--album", "--csv", a}, dir.path());
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::string header = csv.out.substr(0, csv.out.find("\r\n"));
  EXPECT_TRUE(header.ends_with(
      ",damaged_seconds,album,album_integrated_lufs,album_true_peak_dbtp,album_gain_db"))
      << header;
  // Each track measures -19.99 LUFS (16-bit samples), its peak -20.00 dBTP.
  EXPECT_NE(csv.out.find("," + a + ",-19.99,-20.00,1.99\r\n"), std::string::npos) << csv.out;

  const cli::CliRun text = cli::runCli({"--album", a}, dir.path());
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Album: " + a + " (2 tracks)\n"), std::string::npos) << text.out;

  // Without --album nothing changes.
  const cli::CliRun plain = cli::runCli({"--csv", a}, dir.path());
  EXPECT_EQ(plain.out.find("album"), std::string::npos);
}

TEST(AlbumOutput, SkipDoneLeavesOutWholeAlbumsAndMeasuresAPartOneAgain) {
  fixtures::TempDir dir;
  for (const char* folder : {"A", "B"}) fs::create_directory(dir / folder);
  for (const char* file : {"A/1.wav", "A/2.wav", "B/1.wav"}) cli::writeSine(dir / file, -20.0, 3.0);
  const std::string a = (dir / "A").string();
  const std::string b = (dir / "B").string();
  const fs::path done = dir / "done.jsonl";
  const cli::CliRun first = cli::runCli({"--album", "--jsonl", a, b + "/1.wav"}, dir.path());
  ASSERT_EQ(first.status, 0) << first.err;
  // The run stopped after A/1.wav was written, before its album was.
  const auto lines = cli::parseJsonLines(first.out);
  {
    std::ofstream out(done);
    out << lines[0].dump() << "\n" << lines[3].dump() << "\n" << lines[4].dump() << "\n";
  }
  const cli::CliRun again = cli::runCli(
      {"--album", "--jsonl", "--skip-done", done.string(), a, b + "/1.wav"}, dir.path());
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(keysOf(cli::parseJsonLines(again.out)),
            (std::vector<std::string>{a + "/1.wav", a + "/2.wav", "album " + a}));
  EXPECT_EQ(again.err.find("passed over"), std::string::npos) << again.err;
}

TEST(AlbumOptions, BadValuesAreUsageErrors) {
  fixtures::TempDir dir;
  const auto file = cli::writeSine(dir / "a.wav", -20.0, 1.0);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--album-by", "disc"},
                                               {"--reference", "loud"},
                                               {"--reference", "5"}}) {
    std::vector<std::string> all = args;
    all.push_back(file.string());
    const cli::CliRun r = cli::runCli(all, dir.path());
    EXPECT_EQ(r.status, 2) << args[0] << " " << args[1];
    EXPECT_NE(r.err.find(args[0]), std::string::npos) << r.err;
  }
  // A watch measures files one at a time as they come: no album, no copies.
  for (const char* option : {"--album", "--normalise"}) {
    std::vector<std::string> args = {"--watch", dir.path().string(), option};
    if (std::string(option) == "--normalise") args.insert(args.end(), {"-23", "--out", "x"});
    const cli::CliRun r = cli::runCli(args, dir.path());
    EXPECT_EQ(r.status, 2) << option;
    EXPECT_NE(r.err.find("not with --watch"), std::string::npos) << r.err;
  }
}

}  // namespace

namespace {

TEST(AlbumOutput, ATrackThatCannotBeMeasuredIsCountedNotGated) {
  fixtures::TempDir dir;
  fs::create_directory(dir / "A");
  cli::writeSine(dir / "A" / "1.wav", -20.0, 4.0);
  std::ofstream(dir / "A" / "2.wav") << "not a wave file";
  const cli::CliRun r = cli::runCli({"--album", "--jsonl", (dir / "A").string()}, dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  const auto lines = cli::parseJsonLines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_TRUE(lines[1].contains("error"));
  EXPECT_FALSE(lines[1].contains("album_integrated_lufs"));
  EXPECT_EQ(lines[2].at("tracks"), 1);
  EXPECT_EQ(lines[2].at("failed_tracks"), 1);
  EXPECT_EQ(lines[2].at("integrated_lufs"), lines[0].at("integrated_lufs"));
}

}  // namespace
