// Files made to hurt: things that are not regular files, formats that would reach for
// the network or other files, joined and chained recordings, timestamps that jump by
// hours or years, and many channels at high rates. Each is refused at once with its
// code, or opens with exactly the audio it holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "AudioFixtures.h"
#include "Deadlines.h"
#include "Ffmpeg.h"
#include "StreamFixtures.h"
#include "audio/BASS.h"
#include "text/Utf16.h"

namespace {

using fixtures::kDecodeFloat;
using fixtures::openStream;

HMUSIC openModule(const std::filesystem::path& path) {
  const std::u16string name = text::utf8ToUtf16(path.string());
  return BASS_MusicLoad(FALSE, name.c_str(), 0, 0, kDecodeFloat, BASS_MUSIC_OUTPUT_RATE);
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void ffmpeg(const std::vector<std::string>& arguments) {
  std::string command = "ffmpeg";
  for (const auto& argument : arguments) command += " " + argument;
  ASSERT_TRUE(fixtures::runFfmpeg(arguments)) << command;
}

// arguments, then the options in codecArgs (separated by spaces), then path.
std::vector<std::string> withCodec(std::vector<std::string> arguments, const std::string& codecArgs,
                                   const std::filesystem::path& path) {
  for (std::string& option : fixtures::splitArguments(codecArgs)) {
    arguments.push_back(std::move(option));
  }
  arguments.push_back(path.string());
  return arguments;
}

// A two-channel tone of frequency Hz and peak amplitude, seconds long at 48 kHz,
// encoded with codecArgs.
void tone(const std::filesystem::path& path, int frequency, double amplitude, int seconds,
          const std::string& codecArgs) {
  std::ostringstream wave;
  wave << amplitude << "*sin(2*PI*" << frequency << "*t)";
  ffmpeg(withCodec(
      {"-f", "lavfi", "-i",
       "aevalsrc=" + wave.str() + "|" + wave.str() + ":s=48000:d=" + std::to_string(seconds)},
      codecArgs, path));
}

void concatenate(const std::vector<std::filesystem::path>& parts,
                 const std::filesystem::path& joined) {
  std::ofstream out(joined, std::ios::binary);
  for (const auto& part : parts) {
    std::ifstream in(part, std::ios::binary);
    out << in.rdbuf();
  }
}

// Frames the ffmpeg tool decodes from path: an oracle independent of the engine.
std::int64_t framesTheToolDecodes(const std::filesystem::path& path) {
  const std::string samples =
      fixtures::ffmpegOutput({"-i", path.string(), "-f", "f32le", "-ac", "2", "-ar", "48000", "-"});
  return static_cast<std::int64_t>(samples.size() / 8);
}

std::vector<float> readAllFloats(HSTREAM stream) {
  std::vector<float> all;
  std::vector<float> buffer(20000);
  for (DWORD got; (got = BASS_ChannelGetData(stream, buffer.data(), 80000)) != DWORD(-1);) {
    all.insert(all.end(), buffer.begin(), buffer.begin() + got / 4);
  }
  return all;
}

// RMS of the left channel over frames [from, to) of interleaved stereo.
double rmsOf(const std::vector<float>& stereo, std::int64_t from, std::int64_t to) {
  double energy = 0;
  for (std::int64_t f = from; f < to; ++f) energy += double(stereo[2 * f]) * stereo[2 * f];
  return std::sqrt(energy / static_cast<double>(to - from));
}

// ---------------------------------------------------------------------------------
// Only regular files

// Opening a FIFO without a writer would wait for ever; if the engine ever waits, this
// guard opens the FIFO's other end after a while so the test fails instead of hanging.
class FifoGuard {
 public:
  explicit FifoGuard(std::filesystem::path fifo) : fifo_(std::move(fifo)) {
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      if (done_cv_.wait_for(lock, fixtures::scaledDeadline(std::chrono::seconds(5)),
                            [this] { return done_; }))
        return;
      fired_ = true;
      const int fd = ::open(fifo_.c_str(), O_RDWR | O_CLOEXEC);  // a writer: readers go on
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (fd >= 0) ::close(fd);
    });
  }
  ~FifoGuard() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  std::filesystem::path fifo_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

struct NotAFileCase {
  std::string name;
  std::function<std::filesystem::path(const fixtures::TempDir&)> make;
};

std::ostream& operator<<(std::ostream& out, const NotAFileCase& c) { return out << c.name; }

class NotARegularFile : public testing::TestWithParam<NotAFileCase> {};

TEST_P(NotARegularFile, IsRefusedAtOnceWithCodeOneOnBothPaths) {
  fixtures::TempDir dir;
  const auto path = GetParam().make(dir);
  ASSERT_FALSE(path.empty());
  FifoGuard guard(path);
  EXPECT_EQ(openStream(path), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
  EXPECT_EQ(openModule(path), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
  EXPECT_FALSE(guard.fired()) << "the open waited on " << path;
}

std::filesystem::path makeFifo(const fixtures::TempDir& dir) {
  const auto path = dir / "pipe.wav";
  return ::mkfifo(path.c_str(), 0600) == 0 ? path : std::filesystem::path();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotARegularFile,
    testing::Values(
        NotAFileCase{"fifo_without_writer", makeFifo},
        NotAFileCase{"link_to_a_fifo",
                     [](const fixtures::TempDir& dir) {
                       const auto fifo = makeFifo(dir);
                       const auto link = dir / "song.flac";
                       std::filesystem::create_symlink(fifo, link);
                       return link;
                     }},
        NotAFileCase{"unix_socket",
                     [](const fixtures::TempDir& dir) {
                       const auto path = dir / "socket.mp3";
                       const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                       sockaddr_un address{};
                       address.sun_family = AF_UNIX;
                       std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
                       const bool bound =
                           ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
                       ::close(fd);  // the socket file stays
                       return bound ? path : std::filesystem::path();
                     }},
        NotAFileCase{"character_device_zero",
                     [](auto&) { return std::filesystem::path("/dev/zero"); }},
        NotAFileCase{"character_device_null",
                     [](auto&) { return std::filesystem::path("/dev/null"); }},
        NotAFileCase{"directory", [](const fixtures::TempDir& dir) { return dir.path(); }}),
    [](const auto& testInfo) { return testInfo.param.name; });

// ---------------------------------------------------------------------------------
// Only demuxers that read the chosen file alone

// Inodes of the sockets this process holds, from its descriptors.
std::set<std::string> socketInodes() {
  std::set<std::string> inodes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.rfind("socket:[", 0) == 0) {
      inodes.insert(target.substr(8, target.size() - 9));
    }
  }
  return inodes;
}

// UDP sockets of this process that the kernel lists (bound or listening).
int ownUdpSockets() {
  const std::set<std::string> mine = socketInodes();
  int count = 0;
  for (const char* table : {"/proc/self/net/udp", "/proc/self/net/udp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string field;
      for (int i = 0; i < 10 && fields >> field; ++i) {
      }
      if (mine.count(field) != 0) ++count;  // the tenth field is the inode
    }
  }
  return count;
}

struct RefusedCase {
  std::string name;
  std::string file;
  std::string text;
};

std::ostream& operator<<(std::ostream& out, const RefusedCase& c) { return out << c.name; }

class RefusedFormat : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFormat, FailsAsAFormatAndOpensNoSocketOrOtherFile) {
  fixtures::TempDir dir;
  // Files the refused kinds name, so that only the refusal can make them fail.
  fixtures::writeWav(dir / "tone.wav", {48000, 2, 48000, fixtures::sine(440, 48000, 0.5)});
  fixtures::writeWav(dir / "frame001.png", {48000, 2, 4800, fixtures::sine(440, 48000, 0.5)});
  ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "mp2", (dir / "part.ts").string()});
  const auto path = dir / GetParam().file;
  writeBytes(path, GetParam().text);
  const std::set<std::string> before = socketInodes();

  const HSTREAM stream = openStream(path);
  EXPECT_EQ(stream, 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
  if (stream != 0) BASS_StreamFree(stream);

  EXPECT_EQ(socketInodes(), before) << "a socket was opened";
  EXPECT_EQ(ownUdpSockets(), 0) << "a UDP port is bound";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusedFormat,
    testing::Values(
        RefusedCase{"sdp_saved_as_wav", "stream.wav",
                    "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=radio\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
                    "m=audio 5004 RTP/AVP 96\r\na=rtpmap:96 L16/48000/2\r\n"},
        RefusedCase{"rtsp_description_saved_as_mp3", "stream.mp3",
                    "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=live\r\nc=IN IP4 127.0.0.1\r\n"
                    "t=0 0\r\na=control:rtsp://127.0.0.1:8554/live\r\n"
                    "m=audio 0 RTP/AVP 14\r\na=control:trackID=1\r\n"},
        RefusedCase{"hls_playlist", "list.m3u8",
                    "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\npart.ts\n"
                    "#EXTINF:1.0,\nhttp://127.0.0.1:9/next.ts\n#EXT-X-ENDLIST\n"},
        RefusedCase{"ffconcat_list", "list.ffconcat",
                    "ffconcat version 1.0\nfile 'tone.wav'\nfile 'tone.wav'\n"},
        RefusedCase{
            "dash_manifest", "manifest.mpd",
            "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
            "type=\"static\" mediaPresentationDuration=\"PT1S\" "
            "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period><AdaptationSet "
            "mimeType=\"audio/mp4\"><Representation id=\"a\" bandwidth=\"1000\">"
            "<BaseURL>tone.wav</BaseURL></Representation></AdaptationSet></Period></MPD>\n"},
        // The image2 demuxer reads a numbered sequence of other files for a name like this.
        RefusedCase{"image_sequence_pattern", "frame%03d.png", "\x89PNG\r\n\x1a\n"},
        // A tiny text that synthesises as many hours of sound as it asks for.
        RefusedCase{"sbg_synthesis_script", "relax.sbg",
                    "-SE\nbeat: 200+10/50\nNOW beat\n+24:00:00 off\n"}),
    [](const auto& testInfo) { return testInfo.param.name; });

// ---------------------------------------------------------------------------------
// Joined, chained and jumping files: the length is the audio they hold

struct JoinedCase {
  std::string name;
  std::string extension;
  std::string codecArgs;
  // Writes the joined file from two parts (3 s at -20 dBFS, then 5 s at -10 dBFS).
  std::function<void(const fixtures::TempDir&, const JoinedCase&, const std::filesystem::path&)>
      join;
  std::int64_t frames;   // expected length; 0: what the ffmpeg tool decodes
  double seekTolerance;  // largest sample difference after a seek
};

std::ostream& operator<<(std::ostream& out, const JoinedCase& c) { return out << c.name; }

constexpr double kQuiet = 0.1;    // -20 dBFS peak
constexpr double kLoud = 0.3162;  // -10 dBFS peak

void joinByConcatenation(const fixtures::TempDir& dir, const JoinedCase& c,
                         const std::filesystem::path& joined) {
  const auto first = dir / ("first" + c.extension);
  const auto second = dir / ("second" + c.extension);
  tone(first, 440, kQuiet, 3, c.codecArgs);
  tone(second, 880, kLoud, 5, c.codecArgs);
  concatenate({first, second}, joined);
}

// One stream whose timestamps jump by seconds between its two parts.
std::function<void(const fixtures::TempDir&, const JoinedCase&, const std::filesystem::path&)>
joinWithJump(long long seconds) {
  return [seconds](const fixtures::TempDir& dir, const JoinedCase& c,
                   const std::filesystem::path& joined) {
    const auto source = dir / "source.wav";
    fixtures::writeWav(source,
                       {48000, 2, 8 * 48000,
                        [](std::int64_t f, int) {
                          const double t = static_cast<double>(f) / 48000;
                          return f < 3 * 48000 ? kQuiet * std::sin(2 * M_PI * 440 * t)
                                               : kLoud * std::sin(2 * M_PI * 880 * t);
                        }},
                       fixtures::WavEncoding::Pcm24);
    ffmpeg(withCodec(
        {"-i", source.string(), "-af", "asetpts=PTS+gte(T\\,3)*" + std::to_string(seconds) + "/TB"},
        c.codecArgs, joined));
  };
}

class JoinedFile : public testing::TestWithParam<JoinedCase> {};

TEST_P(JoinedFile, EveryPartIsCountedDeliveredAndSeekable) {
  const JoinedCase& c = GetParam();
  fixtures::TempDir dir;
  const auto joined = dir / ("joined" + c.extension);
  c.join(dir, c, joined);
  const std::int64_t expected = c.frames != 0 ? c.frames : framesTheToolDecodes(joined);

  const HSTREAM stream = openStream(joined);
  ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
  EXPECT_EQ(BASS_ChannelGetLength(stream, BASS_POS_BYTE), QWORD(expected) * 8);
  // The length bounds the work: exactly that many frames come out, no more.
  const std::vector<float> all = readAllFloats(stream);
  ASSERT_EQ(static_cast<std::int64_t>(all.size()) / 2, expected);
  // Both parts are there, each at its own level: the first second, and the last.
  EXPECT_NEAR(rmsOf(all, 4800, 48000), kQuiet / std::sqrt(2.0), 0.1 * kQuiet);
  EXPECT_NEAR(rmsOf(all, expected - 48000, expected - 4800), kLoud / std::sqrt(2.0), 0.1 * kLoud);

  // Seeks land on the same samples as reading through, in either part and back.
  constexpr std::int64_t kProbe = 2000;
  for (const std::int64_t target : std::vector<std::int64_t>{
           expected - 3 * 48000, 48000, expected - kProbe, 3 * 48000 + 4800, 2 * 48000}) {
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, QWORD(target) * 8, BASS_POS_BYTE)) << target;
    std::vector<float> probe(kProbe * 2);
    ASSERT_EQ(BASS_ChannelGetData(stream, probe.data(), kProbe * 8), DWORD(kProbe * 8));
    double worst = 0;
    for (std::size_t i = 0; i < probe.size(); ++i) {
      worst = std::max(worst, std::fabs(double(probe[i]) - all[std::size_t(target * 2) + i]));
    }
    EXPECT_LE(worst, c.seekTolerance) << "at frame " << target;
  }
  BASS_StreamFree(stream);
}

INSTANTIATE_TEST_SUITE_P(
    Files, JoinedFile,
    testing::Values(
        JoinedCase{"chained_ogg_vorbis", ".ogg", "-c:a libvorbis -q:a 5", joinByConcatenation,
                   8 * 48000, 0.01},
        JoinedCase{"chained_ogg_opus", ".opus", "-c:a libopus -b:a 128k", joinByConcatenation,
                   8 * 48000, 0.05},
        JoinedCase{"joined_mpegts_aac", ".ts", "-c:a aac -b:a 192k", joinByConcatenation, 0, 0.01},
        JoinedCase{"joined_mpegts_mp2", ".ts", "-c:a mp2 -b:a 256k", joinByConcatenation, 0, 0.01},
        JoinedCase{"matroska_jumping_ten_hours", ".mka", "-c:a flac", joinWithJump(36000),
                   8 * 48000, 0},
        JoinedCase{"matroska_jumping_twenty_years", ".mka", "-c:a flac", joinWithJump(631152000LL),
                   8 * 48000, 0}),
    [](const auto& testInfo) { return testInfo.param.name; });

// A chained or joined file is sought by opening it afresh. Cut short while open (an
// export being written again, say), the fresh open fails: the seek fails with its code,
// the rest still reads to the length, and a later seek fails the same way, without
// reaching for a container that is no longer there.
TEST(JoinedFileCutShort, SeeksFailWithTheirCodeAndTheRestReadsToTheLength) {
  const JoinedCase cases[] = {
      {"chained_ogg_vorbis", ".ogg", "-c:a libvorbis -q:a 5", joinByConcatenation, 8 * 48000, 0},
      {"joined_mpegts_mp2", ".ts", "-c:a mp2 -b:a 256k", joinByConcatenation, 0, 0}};
  for (const JoinedCase& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    const auto joined = dir / ("joined" + c.extension);
    c.join(dir, c, joined);
    const HSTREAM stream = openStream(joined);
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    const QWORD length = BASS_ChannelGetLength(stream, BASS_POS_BYTE);
    std::vector<float> second(2 * 48000);
    ASSERT_EQ(BASS_ChannelGetData(stream, second.data(), 48000 * 8), DWORD(48000 * 8));

    std::filesystem::resize_file(joined, 0);
    EXPECT_FALSE(BASS_ChannelSetPosition(stream, 5 * 48000 * 8, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    const std::vector<float> rest = readAllFloats(stream);
    EXPECT_EQ(QWORD(rest.size()) * 4, length - 48000 * 8);
    EXPECT_FALSE(BASS_ChannelSetPosition(stream, 0, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    EXPECT_TRUE(BASS_StreamFree(stream));
  }
}

// ---------------------------------------------------------------------------------
// Many channels at high rates: opened, never refused for what a recording can be

std::string le(std::uint64_t value, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((value >> (8 * i)) & 0xFF);
  return s;
}

// A PCM WAV header (RF64 when claimedBytes does not fit 32 bits) and realFrames of a
// small signal.
std::string wavBytes(int channels, std::uint32_t rate, int bits, std::uint64_t claimedBytes,
                     std::uint32_t realFrames) {
  const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels * bits / 8);
  const bool rf64 = claimedBytes >= 0xFFFFFFF0u;
  const std::string fmt = "fmt " + le(16, 4) + le(1, 2) + le(channels, 2) + le(rate, 4) +
                          le(std::uint64_t(rate) * blockAlign, 4) + le(blockAlign, 2) + le(bits, 2);
  std::string s = rf64 ? "RF64" + le(0xFFFFFFFFu, 4) + "WAVE" + "ds64" + le(28, 4) +
                             le(claimedBytes + 100, 8) + le(claimedBytes, 8) +
                             le(claimedBytes / blockAlign, 8) + le(0, 4)
                       : "RIFF" + le(36 + claimedBytes, 4) + "WAVE";
  s += fmt + "data" + le(rf64 ? 0xFFFFFFFFu : claimedBytes, 4);
  std::string data(std::size_t(realFrames) * blockAlign, '\0');
  for (std::size_t i = 1; i < data.size(); i += bits / 8) data[i] = 0x10;
  return s + data;
}

TEST(HighRates, ManyChannelsAtHighRatesOpenWithTheirRealLength) {
  struct Case {
    const char* name;
    int channels;
    std::uint32_t rate;
    int bits;
    std::uint64_t claimedBytes;
    std::uint32_t realFrames;
  };
  const std::uint64_t dayAt384kHz64Channels24Bit = 24ull * 3600 * 384000 * 64 * 3;
  const Case cases[] = {
      {"64 channels at 1.536 MHz", 64, 1536000, 16, 1500 * 128, 1500},
      {"64 channels at 384 kHz", 64, 384000, 24, 38400 * 192, 38400},
      {"64 channels at 192 kHz", 64, 192000, 16, 19200 * 128, 19200},
      {"a 24-hour header of 64 channels at 384 kHz (RF64)", 64, 384000, 24,
       dayAt384kHz64Channels24Bit, 3840},
  };
  fixtures::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "many.wav";
    writeBytes(path, wavBytes(c.channels, c.rate, c.bits, c.claimedBytes, c.realFrames));
    const HSTREAM stream = openStream(path);
    ASSERT_NE(stream, 0u) << "error " << BASS_ErrorGetCode();
    const QWORD bytesPerFrame = 4u * c.channels;
    EXPECT_EQ(BASS_ChannelGetLength(stream, BASS_POS_BYTE), c.realFrames * bytesPerFrame);
    // Level reads (20 ms each) go through it all, then end.
    std::int64_t reads = 0;
    while (BASS_ChannelGetLevel(stream) != DWORD(-1)) ++reads;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    const std::int64_t perRead = std::lround(c.rate * 0.02);
    EXPECT_EQ(reads, (c.realFrames + perRead - 1) / perRead);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), c.realFrames * bytesPerFrame);
    BASS_StreamFree(stream);
  }
}

}  // namespace
