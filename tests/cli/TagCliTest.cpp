// --tag as a user runs it: a table per format whose tags ffprobe (an independent reader) reads
// back, gains for files of known loudness worked out by hand, Opus's Q7.8 with and without the
// header's gain, clipping prevention, the dry run, --keep-mtime, --skip-tagged, and the
// failures (a read-only file or folder, a full disk, an unsupported format, Ctrl-C) that must
// leave the original byte for byte and no copy behind. The audio decoded after tagging is the
// audio decoded before.
//
// The signal throughout: a 1 kHz sine in both channels of 48 kHz 32-bit float WAV whose
// integrated loudness is -20.000 LUFS. BS.1770's K filter (its 48 kHz coefficients) gains
// +0.6977 dB at 1 kHz; with the -0.691 dB constant, a sine of peak P dBFS in two channels reads
// P - 3.01 + 3.01 + 0.6977 - 0.691 LUFS, so the peak is -20.0067 dBFS: 0.0999229 of full scale.
// It falls on a sample (48 samples a cycle), so the sample peak is "0.099923".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <thread>

#include "CliFixtures.h"
#include "CliRunner.h"
#include "Deadlines.h"
#include "Ffmpeg.h"

namespace {

namespace fs = std::filesystem;

constexpr double kToneAmplitude = 0.0999229;  // -20.0067 dBFS: -20.000 LUFS, as above
constexpr const char* kSamplePeak = "0.099923";

// Every decoded sample of the file's audio, as 32-bit floats (ffmpeg decodes it).
std::string decodedAudio(const fs::path& path) {
  return fixtures::ffmpegOutput({"-i", path.string(), "-map", "0:a:0", "-f", "f32le", "-"});
}

std::set<std::string> entriesOf(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The one file's JSON line of a run that must exit with status.
nlohmann::json runOne(const std::vector<std::string>& args, const fs::path& workDir,
                      int status = 0) {
  const cli::CliRun run = cli::runCli(args, workDir);
  EXPECT_EQ(run.status, status) << run.err;
  const auto objects = cli::parseJsonLines(run.out);
  EXPECT_EQ(objects.size(), 1u) << run.out;
  return objects.empty() ? nlohmann::json{} : objects[0];
}

// A folder for the audio and another for the runs' own files, so that the audio folder holds
// nothing but what the test put there and what tagging leaves.
class Tags : public ::testing::Test {
 protected:
  Tags() {
    music_ = work_ / "music";
    fs::create_directory(music_);
  }
  // The tone, 3 s, as float WAV or encoded with ffmpegArgs into name; gainDb louder.
  fs::path tone(const std::string& name, const std::string& ffmpegArgs = {}, double gainDb = 0.0) {
    const fs::path wav = work_ / ("source-" + name + ".wav");
    const double amplitude = kToneAmplitude * std::pow(10.0, gainDb / 20.0);
    fixtures::writeWav(wav, {48000, 2, 3 * 48000, fixtures::sine(1000.0, 48000, amplitude)},
                       fixtures::WavEncoding::Float32);
    const fs::path target = music_ / name;
    if (ffmpegArgs.empty())
      fs::rename(wav, target);
    else
      fixtures::encode(wav, target, ffmpegArgs);
    return target;
  }
  fixtures::TempDir work_;
  fs::path music_;
};

struct FormatCase {
  const char* file;
  const char* ffmpegArgs;  // empty: the WAV as written
  bool lossless;           // the loudness and peak survive exactly
};

TEST_F(Tags, EachFormatCarriesGainsAnIndependentReaderReadsBackAndTheSameAudio) {
  const FormatCase cases[] = {
      {"tone.flac", "-c:a flac -sample_fmt s32", true},
      {"tone.wav", "", true},
      {"tone.aiff", "-c:a pcm_s24be", true},
      {"tone.mp3", "-c:a libmp3lame -b:a 256k", false},
      {"tone.ogg", "-c:a libvorbis -q:a 8", false},
      {"tone.m4a", "-c:a aac -b:a 256k", false},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = tone(c.file, c.ffmpegArgs);
    const std::string audioBefore = decodedAudio(file);
    const auto result =
        runOne({"--tag", "--peak", "sample", "--jsonl", file.string()}, work_.path());
    EXPECT_EQ(result["tags"]["status"], "written") << result.dump();
    const auto tags = cli::probedTags(file);
    const std::string gain = cli::tagValue(tags, "REPLAYGAIN_TRACK_GAIN");
    const std::string peak = cli::tagValue(tags, "REPLAYGAIN_TRACK_PEAK");
    if (c.lossless) {
      // -18 LUFS - (-20.000 LUFS).
      EXPECT_EQ(gain, "+2.00 dB");
      EXPECT_EQ(peak, kSamplePeak);
    } else {
      ASSERT_TRUE(gain.ends_with(" dB")) << gain;
      EXPECT_NEAR(std::stod(gain), 2.0, 0.3) << gain;
      EXPECT_NEAR(std::stod(peak), 0.1, 0.012) << peak;
    }
    EXPECT_EQ(gain, result["tags"]["values"]["REPLAYGAIN_TRACK_GAIN"]);
    EXPECT_EQ(cli::tagValue(tags, "REPLAYGAIN_REFERENCE_LOUDNESS"), "-18.00 LUFS");
    EXPECT_TRUE(cli::tagValue(tags, "REPLAYGAIN_PROGRAM").starts_with("vellacor-analyse "));
    EXPECT_TRUE(decodedAudio(file) == audioBefore) << "the audio changed";
    EXPECT_EQ(entriesOf(music_), std::set<std::string>{c.file}) << "a copy was left behind";
    fs::remove(file);
  }
}

TEST_F(Tags, OpusCarriesR128GainsInQ78AndAHeaderGainWhenAsked) {
  const fs::path plain = tone("plain.opus", "-c:a libopus -b:a 160k");
  const std::string audioBefore = decodedAudio(plain);
  const auto result = runOne({"--tag", "--jsonl", plain.string()}, work_.path());
  ASSERT_EQ(result["tags"]["status"], "written") << result.dump();
  auto tags = cli::probedTags(plain);
  // To -23 LUFS from -20.000: -3 dB, -768 in Q7.8, within the codec's few hundredths of a dB.
  const int trackGain = std::stoi(cli::tagValue(tags, "R128_TRACK_GAIN"));
  EXPECT_NEAR(trackGain, -768, 8);
  EXPECT_EQ(std::to_string(trackGain), result["tags"]["values"]["R128_TRACK_GAIN"]);
  // RFC 7845 section 5.2.1: no ReplayGain gains beside the R128 ones.
  EXPECT_EQ(cli::tagValue(tags, "REPLAYGAIN_TRACK_GAIN"), "");
  EXPECT_EQ(result["tags"]["opus_header_gain_after"], 0);
  EXPECT_TRUE(decodedAudio(plain) == audioBefore);

  // The header takes the gain to the reference, -18 LUFS: +2 dB, 512 in Q7.8. The R128 gain
  // then starts from -18 LUFS: -5 dB, -1280, whatever the codec did (the header's rounding
  // to 1/256 dB moves it by one step at most).
  const fs::path header = tone("header.opus", "-c:a libopus -b:a 160k");
  const auto withHeader =
      runOne({"--tag", "--opus-header-gain", "--jsonl", header.string()}, work_.path());
  ASSERT_EQ(withHeader["tags"]["status"], "written") << withHeader.dump();
  const int headerGain = withHeader["tags"]["opus_header_gain_after"];
  EXPECT_NEAR(headerGain, 512, 8);
  // The header gain as the file holds it: bytes 16 and 17 of the ID header, which starts after
  // the first page's 27 header bytes and its one lacing value.
  const std::string bytes = cli::readFile(header);
  ASSERT_GT(bytes.size(), 46u);
  ASSERT_EQ(bytes.substr(28, 8), "OpusHead");
  EXPECT_EQ(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[44]) |
                                      (static_cast<unsigned char>(bytes[45]) << 8)),
            headerGain);
  tags = cli::probedTags(header);
  EXPECT_NEAR(std::stoi(cli::tagValue(tags, "R128_TRACK_GAIN")), -1280, 1);
  // Decoded with the new header (ffmpeg applies it), the file now measures -18 LUFS.
  const auto measured = runOne({"--jsonl", header.string()}, work_.path());
  EXPECT_NEAR(measured["integrated_lufs"].get<double>(), -18.0, 0.02);
  EXPECT_EQ(entriesOf(music_), (std::set<std::string>{"plain.opus", "header.opus"}));
}

TEST_F(Tags, TheReferenceAndTheMaximumPeakSetTheGain) {
  const struct {
    std::vector<std::string> options;
    const char* gain;
    bool limited;
    const char* reference;
  } cases[] = {
      {{}, "+2.00 dB", false, "-18.00 LUFS"},
      {{"--reference", "-23"}, "-3.00 dB", false, "-23.00 LUFS"},
      // +2 dB would take the -20.0067 dBFS peak to -18.0067: held to -25, the gain is
      // -25 + 20.0067 = -4.9933 dB.
      {{"--max-peak", "-25"}, "-4.99 dB", true, "-18.00 LUFS"},
      // At -10 dB the peak has room: the gain stays.
      {{"--max-peak", "-10"}, "+2.00 dB", false, "-18.00 LUFS"},
      // -10 LUFS asks for +10 dB; the peak at -15 allows -15 + 20.0067 = +5.0067.
      {{"--reference", "-10", "--max-peak", "-15"}, "+5.01 dB", true, "-10.00 LUFS"},
  };
  const fs::path file = tone("tone.flac", "-c:a flac");
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--tag", "--peak", "sample", "--jsonl"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(file.string());
    const auto result = runOne(args, work_.path());
    SCOPED_TRACE(result.dump());
    const auto tags = cli::probedTags(file);
    EXPECT_EQ(cli::tagValue(tags, "REPLAYGAIN_TRACK_GAIN"), c.gain);
    EXPECT_EQ(cli::tagValue(tags, "REPLAYGAIN_REFERENCE_LOUDNESS"), c.reference);
    EXPECT_EQ(result["tags"]["gain_limited"], c.limited);
  }
  // The true peak by default: at least the sample peak, within a hair of it for this sine.
  runOne({"--tag", "--jsonl", file.string()}, work_.path());
  const double truePeak = std::stod(cli::tagValue(cli::probedTags(file), "REPLAYGAIN_TRACK_PEAK"));
  EXPECT_GE(truePeak, kToneAmplitude - 1e-6);
  EXPECT_LT(truePeak, kToneAmplitude * 1.003);
  // The text line says the gain was lowered.
  const cli::CliRun text =
      cli::runCli({"--tag", "--peak", "sample", "--max-peak", "-25", file.string()}, work_.path());
  EXPECT_NE(text.out.find("Tags written: REPLAYGAIN_TRACK_GAIN -4.99 dB"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("(gain lowered for --max-peak)"), std::string::npos);
}

TEST_F(Tags, Mp3TagVersionAndNameCaseAreTheUsersChoice) {
  const fs::path file = tone("tone.mp3", "-c:a libmp3lame");
  runOne({"--tag", "--jsonl", file.string()}, work_.path());
  // The ID3v2 header's major version, byte 3.
  EXPECT_EQ(cli::readFile(file).substr(0, 4), std::string("ID3\x04", 4));
  runOne({"--tag", "--id3v2.3", "--tag-case", "lower", "--jsonl", file.string()}, work_.path());
  EXPECT_EQ(cli::readFile(file).substr(0, 4), std::string("ID3\x03", 4));
  const auto tags = cli::probedTags(file);
  EXPECT_EQ(tags.count("replaygain_track_gain"), 1u);
  EXPECT_EQ(tags.count("REPLAYGAIN_TRACK_GAIN"), 0u) << "the upper-case frame stayed";
  // An M4A's freeform names are lower case by custom, upper when asked.
  const fs::path m4a = tone("tone.m4a", "-c:a aac");
  runOne({"--tag", "--tag-case", "upper", "--jsonl", m4a.string()}, work_.path());
  EXPECT_EQ(cli::probedTags(m4a).count("REPLAYGAIN_TRACK_GAIN"), 1u);
}

TEST_F(Tags, ADryRunShowsPresentAndNewValuesAndLeavesEveryByte) {
  const fs::path file = tone("tone.flac", "-c:a flac");
  runOne({"--tag", "--jsonl", file.string()}, work_.path());
  const std::string before = cli::readFile(file);
  const auto modified = fs::last_write_time(file);
  const auto result = runOne(
      {"--tag", "--dry-run", "--reference", "-23", "--peak", "sample", "--jsonl", file.string()},
      work_.path());
  EXPECT_EQ(result["tags"]["status"], "dry_run");
  EXPECT_EQ(result["tags"]["present"]["REPLAYGAIN_TRACK_GAIN"], "+2.00 dB");
  EXPECT_EQ(result["tags"]["values"]["REPLAYGAIN_TRACK_GAIN"], "-3.00 dB");
  EXPECT_EQ(result["tags"]["values"]["REPLAYGAIN_TRACK_PEAK"], kSamplePeak);
  EXPECT_TRUE(cli::readFile(file) == before);
  EXPECT_EQ(fs::last_write_time(file), modified);
  EXPECT_EQ(entriesOf(music_), std::set<std::string>{"tone.flac"});
  // The tag options make no sense without --tag.
  const cli::CliRun refused = cli::runCli({"--dry-run", file.string()}, work_.path());
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("need --tag"), std::string::npos) << refused.err;
}

TEST_F(Tags, KeepMtimeKeepsTheTimesAndTheModeAndOwnerStay) {
  const fs::path file = tone("tone.flac", "-c:a flac");
  ::chmod(file.c_str(), 0640);
  // Run as root (as here), the file is given to another owner, which the copy must take on.
  const bool asRoot = ::geteuid() == 0;
  if (asRoot) {
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001-09-09 01:46:40 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  runOne({"--tag", "--keep-mtime", "--jsonl", file.string()}, work_.path());
  struct stat info {};
  ::stat(file.c_str(), &info);
  EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(info.st_mtim.tv_nsec, 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (asRoot) {
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
  EXPECT_EQ(cli::tagValue(cli::probedTags(file), "REPLAYGAIN_TRACK_GAIN").substr(0, 1), "+");
  // Without it the file is new.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  runOne({"--tag", "--reference", "-23", "--jsonl", file.string()}, work_.path());
  ::stat(file.c_str(), &info);
  EXPECT_GT(info.st_mtim.tv_sec, 1000000000);
}

// The value of the file's extended attribute name; nullopt when it has none.
std::optional<std::string> attribute(const fs::path& file, const char* name) {
  char value[256];
  const ssize_t size = ::getxattr(file.c_str(), name, value, sizeof value);
  if (size < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(size));
}

// The file's ACL as getfacl writes it (numeric ids, no header): "user::rw-", "user:65534:rw-",
// ... a line each.
std::string aclOf(const fs::path& file) {
  return fixtures::toolOutput({"getfacl", "-n", "-p", "--omit-header", file.string()});
}

bool setfaclRuns() {
  try {
    fixtures::toolOutput({"setfacl", "--version"});
    return true;
  } catch (const std::runtime_error&) {
    return false;
  }
}

// A file's extended attributes and POSIX ACL are its own as much as its mode: the tagged file
// keeps them, and gains no ACL from a default ACL its folder was given after it was made
// (the copy, made in that folder, inherits one). getfacl reads the ACLs back. A dry run and a
// refused write leave the file, attributes and all.
TEST_F(Tags, ExtendedAttributesAndAclsStayWithTheTaggedFile) {
  const fs::path withAcl = tone("with-acl.flac", "-c:a flac");
  const fs::path plain = tone("plain.wav");
  const std::string origin = "https://example.org/with-acl.flac";
  if (::setxattr(withAcl.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0) != 0) {
    GTEST_SKIP() << "this file system holds no user attributes: " << std::strerror(errno);
  }
  ASSERT_EQ(::setxattr(withAcl.c_str(), "user.empty", "", 0, 0), 0) << std::strerror(errno);
  const bool acls = setfaclRuns();
  std::string aclWith, aclPlain;
  if (acls) {
    fixtures::toolOutput({"setfacl", "-m", "u:65534:rw,g:65534:r", withAcl.string()});
    fixtures::toolOutput({"setfacl", "-d", "-m", "u:65533:rwx", music_.string()});
    aclWith = aclOf(withAcl);
    aclPlain = aclOf(plain);
    ASSERT_NE(aclWith.find("user:65534:rw-"), std::string::npos) << aclWith;
  } else {
    std::cerr << "setfacl is not installed (Debian's acl): the ACLs are not checked\n";
  }
  struct stat before {};
  ::stat(withAcl.c_str(), &before);

  const auto dry = runOne({"--tag", "--dry-run", "--jsonl", withAcl.string()}, work_.path());
  EXPECT_EQ(dry["tags"]["status"], "dry_run");
  ::chmod(plain.c_str(), 0444);
  const cli::CliRun refused = cli::runCli({"--tag", "--jsonl", plain.string()}, work_.path());
  EXPECT_EQ(refused.status, 1);
  ::chmod(plain.c_str(), 0644);
  if (acls) {
    EXPECT_EQ(aclOf(withAcl), aclWith);
    EXPECT_EQ(aclOf(plain), aclPlain);
  }

  for (const fs::path& file : {withAcl, plain}) {
    const auto result = runOne({"--tag", "--jsonl", file.string()}, work_.path());
    EXPECT_EQ(result["tags"]["status"], "written") << result.dump();
    EXPECT_EQ(cli::tagValue(cli::probedTags(file), "REPLAYGAIN_TRACK_GAIN").substr(0, 1), "+")
        << file;
  }
  EXPECT_EQ(attribute(withAcl, "user.xdg.origin.url"), origin);
  EXPECT_EQ(attribute(withAcl, "user.empty"), "");
  EXPECT_EQ(attribute(plain, "user.xdg.origin.url"), std::nullopt);
  struct stat after {};
  ::stat(withAcl.c_str(), &after);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  if (acls) {
    EXPECT_EQ(aclOf(withAcl), aclWith);
    EXPECT_EQ(aclOf(plain), aclPlain);
    EXPECT_EQ(aclOf(plain).find("65533"), std::string::npos) << "the folder's default ACL";
  }
  EXPECT_EQ(entriesOf(music_), (std::set<std::string>{"with-acl.flac", "plain.wav"}));
}

TEST_F(Tags, SkipTaggedLeavesTaggedFilesUnmeasuredInTheirPlace) {
  const fs::path a = tone("a.flac", "-c:a flac");
  const fs::path b = tone("b.flac", "-c:a flac");
  const fs::path c = tone("c.flac", "-c:a flac");
  runOne({"--tag", "--jsonl", b.string()}, work_.path());
  const std::string taggedB = cli::readFile(b);
  const cli::CliRun run = cli::runCli(
      {"--tag", "--skip-tagged", "--jsonl", a.string(), b.string(), c.string()}, work_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  const auto objects = cli::parseJsonLines(run.out);
  ASSERT_EQ(cli::filesOf(objects), (std::vector<std::string>{a.string(), b.string(), c.string()}));
  EXPECT_EQ(objects[0]["tags"]["status"], "written");
  EXPECT_EQ(objects[1]["tags"]["status"], "skipped");
  EXPECT_EQ(objects[1]["tags"]["reason"], "already tagged");
  EXPECT_FALSE(objects[1].contains("integrated_lufs"));  // not measured
  EXPECT_EQ(objects[2]["tags"]["status"], "written");
  EXPECT_TRUE(cli::readFile(b) == taggedB);
  // The JSON array and the text hold the skipped file in its place too.
  const cli::CliRun array =
      cli::runCli({"--tag", "--skip-tagged", "--json", b.string(), c.string()}, work_.path());
  const auto parsed = nlohmann::json::parse(array.out);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0]["tags"]["status"], "skipped");
  EXPECT_EQ(parsed[1]["tags"]["status"], "skipped");
  const cli::CliRun text = cli::runCli({"--tag", "--skip-tagged", b.string()}, work_.path());
  EXPECT_EQ(text.out,
            b.string() + "\n  Tags skipped: already tagged; present: REPLAYGAIN_TRACK_GAIN " +
                "+2.00 dB, REPLAYGAIN_TRACK_PEAK " +
                objects[1]["tags"]["present"]["REPLAYGAIN_TRACK_PEAK"].get<std::string>() +
                ", REPLAYGAIN_REFERENCE_LOUDNESS -18.00 LUFS, REPLAYGAIN_PROGRAM " +
                objects[1]["tags"]["present"]["REPLAYGAIN_PROGRAM"].get<std::string>() + "\n");
  // Tags made for another reference are not complete for this one.
  const auto again =
      runOne({"--tag", "--skip-tagged", "--reference", "-23", "--jsonl", b.string()}, work_.path());
  EXPECT_EQ(again["tags"]["status"], "written");
}

// The same file named three times (twice by one path, once through a link) was measured and
// tagged three times at once, and the later writes failed, finding the file changed under them.
TEST_F(Tags, AFileNamedTwiceIsTaggedOnceAndTheRunSucceeds) {
  const fs::path a = tone("a.flac", "-c:a flac");
  const fs::path link = work_.path() / "link.flac";
  fs::create_symlink(a, link);
  const cli::CliRun run = cli::runCli(
      {"--tag", "--jsonl", "-j", "3", a.string(), a.string(), link.string()}, work_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  const auto objects = cli::parseJsonLines(run.out);
  ASSERT_EQ(cli::filesOf(objects),
            (std::vector<std::string>{a.string(), a.string(), link.string()}));
  EXPECT_EQ(objects[0]["tags"]["status"], "written");
  for (std::size_t i = 1; i < objects.size(); ++i) {
    EXPECT_EQ(objects[i]["tags"]["status"], "skipped");
    EXPECT_EQ(objects[i]["tags"]["reason"], "the same file as an earlier input, tagged there");
  }
  EXPECT_EQ(cli::tagValue(cli::probedTags(a), "REPLAYGAIN_TRACK_GAIN").substr(0, 1), "+");
}

TEST_F(Tags, ANewTrackHasItsWholeAlbumTaggedAgain) {
  const fs::path album = music_ / "album";
  fs::create_directory(album);
  fs::rename(tone("one.flac", "-c:a flac"), album / "one.flac");
  fs::rename(tone("two.flac", "-c:a flac", -10.0), album / "two.flac");
  const cli::CliRun first =
      cli::runCli({"--tag", "--album", "--jsonl", album.string()}, work_.path());
  ASSERT_EQ(first.status, 0) << first.err;
  // Tagged whole: every track left out.
  cli::CliRun run =
      cli::runCli({"--tag", "--album", "--skip-tagged", "--jsonl", album.string()}, work_.path());
  auto objects = cli::parseJsonLines(run.out);
  ASSERT_EQ(objects.size(), 2u) << run.out;
  EXPECT_EQ(objects[0]["tags"]["status"], "skipped");
  EXPECT_EQ(objects[1]["tags"]["status"], "skipped");
  // A third track joins: the album's loudness changes, so all three are tagged.
  fs::rename(tone("three.flac", "-c:a flac", 10.0), album / "three.flac");
  run = cli::runCli({"--tag", "--album", "--skip-tagged", "--jsonl", album.string()}, work_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  objects = cli::parseJsonLines(run.out);
  ASSERT_EQ(objects.size(), 4u) << run.out;  // three files and the album's line
  for (int i = 0; i < 3; ++i) EXPECT_EQ(objects[i]["tags"]["status"], "written") << i;
  EXPECT_EQ(objects[3]["kind"], "album");
  // Every track carries the album's gain as the album line gives it.
  char expected[32];
  std::snprintf(expected, sizeof expected, "%+.2f dB", objects[3]["gain_db"].get<double>());
  for (const char* name : {"one.flac", "two.flac", "three.flac"}) {
    EXPECT_EQ(cli::tagValue(cli::probedTags(album / name), "REPLAYGAIN_ALBUM_GAIN"), expected)
        << name;
  }
}

// The original, byte for byte, and no copy beside it after a refused write.
void expectUntouched(const fs::path& file, const std::string& before,
                     const std::set<std::string>& entries) {
  EXPECT_TRUE(cli::readFile(file) == before) << file << " changed";
  EXPECT_EQ(entriesOf(file.parent_path()), entries) << "a copy was left behind";
}

TEST_F(Tags, AReadOnlyFileOrFolderIsLeftWithTheReason) {
  const fs::path file = tone("tone.flac", "-c:a flac");
  const std::string before = cli::readFile(file);
  ::chmod(file.c_str(), 0444);
  cli::CliRun run = cli::runCli({"--tag", "--jsonl", file.string()}, work_.path());
  EXPECT_EQ(run.status, 1);
  auto result = cli::parseJsonLines(run.out).at(0);
  EXPECT_EQ(result["tags"]["status"], "failed");
  EXPECT_EQ(result["tags"]["reason"], "the file is read-only");
  EXPECT_NE(run.err.find("tags not written: the file is read-only"), std::string::npos) << run.err;
  EXPECT_TRUE(result.contains("integrated_lufs"));  // the measurement is still reported
  expectUntouched(file, before, {"tone.flac"});

  ::chmod(file.c_str(), 0644);
  ::chmod(music_.c_str(), 0555);
  run = cli::runCli({"--tag", "--jsonl", file.string()}, work_.path());
  ::chmod(music_.c_str(), 0755);
  EXPECT_EQ(run.status, 1);
  result = cli::parseJsonLines(run.out).at(0);
  EXPECT_NE(result["tags"]["reason"].get<std::string>().find("the folder is read-only"),
            std::string::npos)
      << result.dump();
  expectUntouched(file, before, {"tone.flac"});
}

// A file size limit below the copy's size, for the child only: the copy cannot be written, as
// on a full disk. The limit is set around the run and put back after it.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(Tags, AFullDiskOrAnUnsupportedFormatLeavesTheOriginal) {
  const fs::path file = tone("tone.wav");
  const std::string before = cli::readFile(file);
  cli::CliRun run;
  {
    const FileSizeLimit limit(before.size() / 2);
    run = cli::runCli({"--tag", "--jsonl", file.string()}, work_.path());
  }
  EXPECT_EQ(run.status, 1) << run.err;
  const auto result = cli::parseJsonLines(run.out).at(0);
  EXPECT_EQ(result["tags"]["status"], "failed");
  EXPECT_NE(result["tags"]["reason"].get<std::string>().find("cannot write the copy"),
            std::string::npos)
      << result.dump();
  expectUntouched(file, before, {"tone.wav"});

  // AC-3: measured, but no tags are written to it.
  const fs::path ac3 = tone("tone.ac3", "-c:a ac3");
  const std::string ac3Before = cli::readFile(ac3);
  run = cli::runCli({"--tag", "--jsonl", ac3.string()}, work_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(cli::parseJsonLines(run.out).at(0)["tags"]["status"], "failed") << run.out;
  expectUntouched(ac3, ac3Before, {"tone.wav", "tone.ac3"});
}

TEST_F(Tags, CtrlCOnceOrTwiceLeavesNoCopyAndEveryFileWholeOrTagged) {
  for (const int signals : {1, 2}) {
    SCOPED_TRACE(signals);
    std::map<fs::path, std::string> audio;
    for (int i = 0; i < 12; ++i) {
      const fs::path file =
          tone("tone" + std::to_string(i) + "-" + std::to_string(signals) + ".wav");
      audio[file] = decodedAudio(file);
    }
    {
      cli::CliProcess process({"--tag", "--jsonl", "-j", "2", music_.string()}, work_ / "out",
                              work_ / "err");
      const auto deadline =
          std::chrono::steady_clock::now() + fixtures::scaledDeadline(std::chrono::seconds(60));
      while (cli::readFile(work_ / "out").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      for (int i = 0; i < signals; ++i) ::kill(process.pid(), SIGINT);
      const int status = process.wait();
      EXPECT_TRUE(status == 130 || status == 0) << status;
    }
    for (const auto& name : entriesOf(music_)) {
      EXPECT_EQ(name.find(".vellacor-"), std::string::npos) << "copy left behind: " << name;
    }
    for (const auto& [file, decoded] : audio) {
      EXPECT_TRUE(decodedAudio(file) == decoded) << file << " decodes differently";
      fs::remove(file);
    }
  }
}

TEST_F(Tags, CsvAndTextSayWhatWasDone) {
  const fs::path file = tone("tone.flac", "-c:a flac");
  const cli::CliRun csv =
      cli::runCli({"--tag", "--peak", "sample", "--csv", file.string()}, work_.path());
  EXPECT_EQ(csv.status, 0) << csv.err;
  const std::string header = csv.out.substr(0, csv.out.find("\r\n"));
  EXPECT_TRUE(
      header.ends_with(",tags,tags_reason,replaygain_track_gain_db,replaygain_track_peak,"
                       "replaygain_album_gain_db,replaygain_album_peak,r128_track_gain,"
                       "r128_album_gain,opus_header_gain,gain_limited"))
      << header;
  EXPECT_NE(csv.out.find(",written,,+2.00,0.099923,,,,,,no\r\n"), std::string::npos) << csv.out;
}

}  // namespace
