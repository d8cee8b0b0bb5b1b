/*
 * Works out one gain from a programme's loudness and peak, builds the copy's path, and writes the
 * copy: BASS decodes the source into float blocks, each sample is multiplied, and libsndfile
 * encodes the result through a descriptor that PendingFile owns. The order at the end matters: the
 * encoder is closed first, then the file is flushed and renamed to its target. An earlier return
 * leaves the target path as it was, because only publish() touches it and the destructor drops
 * what was not published.
 */
#include "NormalisedCopy.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "audio/BASS.h"

namespace analyse {

namespace {

namespace fs = std::filesystem;

constexpr DWORD kDecodeFlags = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
constexpr std::size_t kBlockFrames = 16384;

// Whether the source holds float samples, as far as libsndfile can tell (WAV, AIFF, CAF, ...);
// a format it does not read (MP3, AAC, Opus) is taken as integer samples.
bool sourceIsFloat(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return false;
  sf_close(file);
  // The mask keeps the sample encoding and drops the container, so a float WAV and a float AIFF
  // give the same answer. Doubles count as float too, though a WAV copy then holds them in 32
  // bits.
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

// A file being written in the copy's folder that has no name until it is complete.
class PendingFile {
 public:
  explicit PendingFile(const std::string& target) : target_(target) {
    const std::string folder = fs::path(target).parent_path().string();
    // Opened in the target's own folder because neither linkat nor rename can cross file systems.
    // A target without a folder part has an empty parent, hence ".".
    fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd_ >= 0) return;
    // A file system without unnamed files: a hidden name, removed on every failure.
    std::string pattern =
        (fs::path(target).parent_path() / ("." + fs::path(target).filename().string() + ".XXXXXX"))
            .string();
    // mkostemp fills in the X's within pattern and creates the file with mode 0600, which fchmod
    // then widens. named_ is set only after success, so the destructor never unlinks a name that
    // was not created.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ >= 0) {
      named_ = pattern;
      ::fchmod(fd_, 0644);
    }
  }
  ~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!named_.empty()) ::unlink(named_.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int fd() const { return fd_; }

  // Gives the complete file its name; false with errno's words in error.
  bool publish(std::string& error) {
    // The data reaches the disk before the name does, so that a crash after the rename cannot
    // leave the target's name on missing contents.
    if (::fsync(fd_) != 0) return fail(error);
    if (named_.empty()) {
      // Linked under a hidden name first: linkat cannot replace an older copy, rename can.
      named_ = (fs::path(target_).parent_path() / ("." + fs::path(target_).filename().string() +
                                                   ".part" + std::to_string(::getpid())))
                   .string();
      ::unlink(named_.c_str());
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        named_.clear();
        return fail(error);
      }
    }
    // On failure named_ stays set and the destructor removes the hidden file; on success it is
    // cleared, as that name no longer exists.
    if (::rename(named_.c_str(), target_.c_str()) != 0) return fail(error);
    named_.clear();
    return true;
  }

 private:
  static bool fail(std::string& error) {
    error = std::strerror(errno);
    return false;
  }

  std::string target_;
  std::string named_;  // the hidden name while it has one
  int fd_ = -1;
};

CopyOutcome failed(std::string words) {
  CopyOutcome outcome;
  outcome.error = std::move(words);
  return outcome;
}

}  // namespace

std::optional<CopyGain> copyGain(double integratedLufs, double truePeakDbtp, double targetLufs,
                                 double ceilingDbtp) {
  if (!std::isfinite(integratedLufs)) return std::nullopt;
  CopyGain gain;
  gain.gainDb = targetLufs - integratedLufs;
  // With -23 LUFS, a peak of -3 dBTP, target -14 and ceiling -1, the gain starts at 9 dB; the peak
  // would reach 6, so it becomes 2 dB and reachedLufs is -21. A peak that is not finite skips the
  // ceiling.
  if (std::isfinite(truePeakDbtp) && truePeakDbtp + gain.gainDb > ceilingDbtp) {
    gain.gainDb = ceilingDbtp - truePeakDbtp;
    gain.limitedByCeiling = true;
  }
  gain.reachedLufs = integratedLufs + gain.gainDb;
  return gain;
}

std::string copyPathFor(const std::string& source, const std::string& folder,
                        const std::string& suffix, CopyFormat format) {
  // stem() drops only the last extension: "take.1.wav" with suffix "-n" becomes "take.1-n.flac".
  // "a.mp3" and "a.wav" give the same name, so the caller has to keep copies apart.
  const std::string name =
      fs::path(source).stem().string() + suffix + (format == CopyFormat::Flac ? ".flac" : ".wav");
  return (fs::path(folder) / name).string();
}

CopyOutcome writeNormalisedCopy(const CopyRequest& request,
                                const std::function<bool()>& shouldStop) {
  const HSTREAM channel = BASS_StreamCreateFile(FALSE, request.source.c_str(), 0, 0, kDecodeFlags);
  if (channel == 0) return failed("the source cannot be opened again");
  struct Closer {
    HSTREAM channel;
    ~Closer() { BASS_StreamFree(channel); }
  } closer{channel};
  BASS_CHANNELINFO info{};
  if (!BASS_ChannelGetInfo(channel, &info) || info.chans == 0) {
    return failed("the source's format cannot be read");
  }

  CopyOutcome outcome;
  const bool isFloat = sourceIsFloat(request.source);
  SF_INFO format{};
  format.samplerate = static_cast<int>(info.freq);
  format.channels = static_cast<int>(info.chans);
  if (request.format == CopyFormat::Wav) {
    format.format = SF_FORMAT_WAV | (isFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
  } else {
    format.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    outcome.floatAsInteger = isFloat;
  }
  outcome.sampleFormat =
      (format.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ? "float" : "24-bit";
  if (!sf_format_check(&format)) return failed("libsndfile cannot write this rate or layout");

  PendingFile pending(request.target);
  if (pending.fd() < 0)
    return failed("cannot create a file in the folder: " + std::string(std::strerror(errno)));
  // SF_FALSE leaves the descriptor open after sf_close, since publish() still needs it for fsync
  // and linkat.
  SNDFILE* out = sf_open_fd(pending.fd(), SFM_WRITE, &format, SF_FALSE);
  if (out == nullptr) return failed(std::string("cannot write the copy: ") + sf_strerror(nullptr));
  // Integer samples past full scale are clipped, not wrapped round.
  sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);

  // Decibels to an amplitude factor: -6 dB gives 10^(-0.3), about 0.501.
  const float gain = static_cast<float>(std::pow(10.0, request.gainDb / 20.0));
  std::vector<float> block(kBlockFrames * info.chans);
  const DWORD blockBytes = static_cast<DWORD>(block.size() * sizeof(float));
  std::string error;
  for (;;) {
    if (shouldStop && shouldStop()) {
      error = "stopped before the copy was complete; nothing was written";
      break;
    }
    const DWORD got = BASS_ChannelGetData(channel, block.data(), blockBytes);
    // A decoding channel reports its normal end as an error as well, so only a code other than
    // BASS_ERROR_ENDED makes the copy fail.
    if (got == static_cast<DWORD>(-1)) {
      if (BASS_ErrorGetCode() != BASS_ERROR_ENDED)
        error = "the source could not be read to its end";
      break;
    }
    const std::size_t frames = got / (sizeof(float) * info.chans);
    for (std::size_t i = 0; i < frames * info.chans; ++i) block[i] *= gain;
    if (sf_writef_float(out, block.data(), static_cast<sf_count_t>(frames)) !=
        static_cast<sf_count_t>(frames)) {
      error = std::string("cannot write the copy: ") + sf_strerror(out);
      break;
    }
  }
  // Closing writes what the encoder still holds, so its result counts as much as a block's. An
  // earlier error is kept, being nearer the cause.
  if (sf_close(out) != 0 && error.empty()) error = "cannot finish the copy";
  if (!error.empty()) return failed(error);
  if (!pending.publish(error)) return failed("cannot put the copy in place: " + error);
  outcome.written = true;
  return outcome;
}

}  // namespace analyse
