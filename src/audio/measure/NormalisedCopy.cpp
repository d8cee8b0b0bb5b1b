#include "NormalisedCopy.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "audio/BASS.h"
#include "audio/measure/PendingFile.h"
#include "tags/CarriedTags.h"

namespace measure {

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
  const int subtype = info.format & SF_FORMAT_SUBMASK;
  return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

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
  if (std::isfinite(truePeakDbtp) && truePeakDbtp + gain.gainDb > ceilingDbtp) {
    gain.gainDb = ceilingDbtp - truePeakDbtp;
    gain.limitedByCeiling = true;
  }
  gain.reachedLufs = integratedLufs + gain.gainDb;
  return gain;
}

ReopenedSource::ReopenedSource(const std::string& path) {
  channel_ = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, kDecodeFlags);
  if (channel_ == 0) {
    error_ = "the source cannot be opened again";
  } else if (!BASS_ChannelGetInfo(channel_, &info_) || info_.chans == 0) {
    error_ = "the source's format cannot be read";
  }
}

ReopenedSource::~ReopenedSource() {
  if (channel_ != 0) BASS_StreamFree(channel_);
}

CopyOutcome writeNormalisedCopy(const CopyRequest& request, const CopyProgress& progress) {
  const ReopenedSource source(request.source);
  if (!source.error().empty()) return failed(source.error());
  const HSTREAM channel = source.channel();
  const BASS_CHANNELINFO& info = source.info();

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
  SNDFILE* out = sf_open_fd(pending.fd(), SFM_WRITE, &format, SF_FALSE);
  if (out == nullptr) return failed(std::string("cannot write the copy: ") + sf_strerror(nullptr));
  // Integer samples past full scale are clipped, not wrapped round.
  sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);

  const QWORD totalBytes = BASS_ChannelGetLength(channel, BASS_POS_BYTE);
  std::uint64_t doneBytes = 0;
  const float gain = static_cast<float>(std::pow(10.0, request.gainDb / 20.0));
  std::vector<float> block(kBlockFrames * info.chans);
  const DWORD blockBytes = static_cast<DWORD>(block.size() * sizeof(float));
  std::string error;
  for (;;) {
    if (progress && !progress(doneBytes, totalBytes == static_cast<QWORD>(-1) ? 0 : totalBytes)) {
      error = "stopped before the copy was complete; nothing was written";
      break;
    }
    const DWORD got = BASS_ChannelGetData(channel, block.data(), blockBytes);
    if (got == static_cast<DWORD>(-1)) {
      if (BASS_ErrorGetCode() != BASS_ERROR_ENDED)
        error = "the source could not be read to its end";
      break;
    }
    doneBytes += got;
    const std::size_t frames = got / (sizeof(float) * info.chans);
    for (std::size_t i = 0; i < frames * info.chans; ++i) block[i] *= gain;
    if (sf_writef_float(out, block.data(), static_cast<sf_count_t>(frames)) !=
        static_cast<sf_count_t>(frames)) {
      error = std::string("cannot write the copy: ") + sf_strerror(out);
      break;
    }
  }
  if (sf_close(out) != 0 && error.empty()) error = "cannot finish the copy";
  if (!error.empty()) return failed(error);
  const tags::Container container =
      request.format == CopyFormat::Flac ? tags::Container::Flac : tags::Container::Wav;
  if (!tags::carryTags(request.source, pending.fd(), container, error))
    return failed("cannot give the copy the source's tags: " + error);
  if (!pending.publish(error)) return failed("cannot put the copy in place: " + error);
  outcome.written = true;
  return outcome;
}

}  // namespace measure
