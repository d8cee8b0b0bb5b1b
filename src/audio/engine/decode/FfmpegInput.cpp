#include "FfmpegInput.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

extern "C" {
#include <libavformat/avformat.h>
}

namespace engine {

namespace {

constexpr int kIoBufferSize = 64 * 1024;

// The demuxers allowed to read a file: audio and audio-visual containers that read
// the chosen file alone. Everything else is refused before its header is read:
// descriptions of network streams (SDP, RTP, RTSP), playlists and lists of other
// files (HLS, DASH, concat), image sequences, scripts that synthesise audio, and
// tracker modules, which are the music path's job.
constexpr const char* kSingleFileDemuxers =
    "aac,ac3,aiff,amr,amrnb,amrwb,ape,asf,au,avi,caf,dsf,dts,dtshd,dv,eac3,flac,flv,gsm,iff,"
    "ircam,loas,matroska,mlp,mov,mp3,mpc,mpc8,mpeg,mpegts,mxf,nistsphere,nut,ogg,oma,qcp,rm,"
    "shn,sox,tak,truehd,tta,voc,w64,wav,wsd,wtv,wv,xwma";

// We read the file through our own open file, so FFmpeg never interprets the name
// as a protocol: it may open no protocol at all (an RTP session an SDP text names, say).
constexpr const char* kNoProtocols = "";

// Playlists and similar formats would open further files or URLs named inside
// the chosen file: the only file we open is the one the user chose.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// Containers that carry audio beside pictures: without an audio stream such a
// file has "no audio stream"; anything else without one is simply not audio.
bool isAudioVisualContainer(const AVInputFormat* format) {
  const std::string_view name = format->name;
  for (std::string_view known : {"mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "avi", "flv", "mpeg",
                                 "mpegts", "asf", "ogg", "nut", "mxf", "rm"}) {
    if (name == known) return true;
  }
  return false;
}

// What a failed avformat_open_input means for the caller: a file that did not open as
// one of the allowed containers is not audio we read, whatever FFmpeg's reason.
Error errorOfOpening(int averror) {
  return averror == AVERROR(ENOMEM) ? Error::OutOfMemory : Error::FileFormat;
}

// A WAV header's 16-bit PCM may really carry another codec's frames (S/PDIF bursts of AC-3
// or DTS, say), so FFmpeg probes the first packets' samples against every format it knows,
// at every doubling of what it has read, until it has read its probe size (5 MB): a short
// file's samples were probed whole, most of the time a one-second WAV took to measure.
// Such frames show within their first bursts (an AC-3 burst comes every 6144 bytes), and the
// header's own S/PDIF check reads apart from this limit, so the samples are probed that far.
void limitCodecProbe(AVFormatContext* format) {
  constexpr int64_t kPcmProbeBytes = 16 * 1024;
  const std::string_view name = format->iformat->name;
  if (name == "wav" || name == "w64") format->probesize = kPcmProbeBytes;
}

}  // namespace

bool FfmpegInput::indexWasThinned() const {
  if (format_ == nullptr || stream_ == nullptr) return false;
  // FFmpeg halves the index once it reaches max_index_size bytes: from then on it holds at
  // least half as many entries, so no fewer ever means it was never thinned.
  const std::size_t entries = static_cast<std::size_t>(avformat_index_get_entries_count(stream_));
  return entries * sizeof(AVIndexEntry) >= format_->max_index_size / 2;
}

FfmpegInput::~FfmpegInput() { closeContainer(); }

Error FfmpegInput::open(std::shared_ptr<const SourceFile> source) {
  source_ = std::move(source);
  if (source_ == nullptr || source_->descriptor() < 0) return Error::FileOpen;
  if (source_->size() == 0) return Error::FileFormat;
  return openContainer();
}

int FfmpegInput::readPacket(void* opaque, uint8_t* buffer, int size) {
  auto& input = *static_cast<FfmpegInput*>(opaque);
  const long long n =
      input.source_->readAt(buffer, static_cast<std::size_t>(size), input.position_);
  if (n < 0) return AVERROR(errno);
  if (n == 0) return AVERROR_EOF;
  input.position_ += n;
  return static_cast<int>(n);
}

int64_t FfmpegInput::seekTo(void* opaque, int64_t offset, int whence) {
  auto& input = *static_cast<FfmpegInput*>(opaque);
  struct stat st {};
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      if (::fstat(input.source_->descriptor(), &st) != 0) return AVERROR(errno);
      return st.st_size;
    case SEEK_SET: break;
    case SEEK_CUR: offset += input.position_; break;
    case SEEK_END:
      if (::fstat(input.source_->descriptor(), &st) != 0) return AVERROR(errno);
      offset += st.st_size;
      break;
    default: return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  input.position_ = offset;
  return offset;
}

Error FfmpegInput::reopen() {
  closeContainer();
  return openContainer();
}

// Nothing stays half open: on an error the container is closed again.
Error FfmpegInput::openContainer() {
  const Error error = tryOpenContainer();
  if (error != Error::None) closeContainer();
  return error;
}

// The container over our descriptor, from the file's start, with its audio stream
// chosen (the same one again when reopened).
Error FfmpegInput::tryOpenContainer() {
  position_ = 0;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return Error::OutOfMemory;
  io_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, readPacket, nullptr, seekTo);
  if (io_ == nullptr) {
    av_free(buffer);
    return Error::OutOfMemory;
  }
  format_ = avformat_alloc_context();
  if (format_ == nullptr) return Error::OutOfMemory;
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  format_->io_open = refuseNestedOpen;
  format_->format_whitelist = av_strdup(kSingleFileDemuxers);
  format_->protocol_whitelist = av_strdup(kNoProtocols);
  if (format_->format_whitelist == nullptr || format_->protocol_whitelist == nullptr) {
    return Error::OutOfMemory;
  }

  // The URL only feeds the probe's extension check; io_ does the reading. A format
  // off the list fails here, before its header is read.
  // The WAV demuxer hands out PCM in packets of 4096 bytes (23 ms of 16-bit stereo), each
  // a read, an allocation, a decode and a conversion of its own: a quarter of what measuring
  // such a file cost beside the meter. Packets of 32 KiB take an eighth of the calls for the
  // same samples, and still fit whole in a measurement's read of 20000 samples, which they
  // are converted straight into; demuxers without the option leave it unused.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "max_size", "32768", 0);
  const int opened = avformat_open_input(&format_, source_->path().c_str(), nullptr, &options);
  av_dict_free(&options);
  // avformat_open_input frees the context on failure.
  if (opened < 0) return errorOfOpening(opened);
  isOgg_ = std::string_view(format_->iformat->name) == "ogg";
  limitCodecProbe(format_);
  if (avformat_find_stream_info(format_, nullptr) < 0) return Error::FileFormat;

  if (streamIndex_ < 0) {
    const int index = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) {
      return isAudioVisualContainer(format_->iformat) ? Error::NoAudioStream : Error::FileFormat;
    }
    streamIndex_ = index;
  } else if (streamIndex_ >= static_cast<int>(format_->nb_streams) ||
             format_->streams[streamIndex_]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
    return Error::FileFormat;
  }
  stream_ = format_->streams[streamIndex_];
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    if (static_cast<int>(i) != streamIndex_) format_->streams[i]->discard = AVDISCARD_ALL;
  }
  return Error::None;
}

void FfmpegInput::closeContainer() {
  avformat_close_input(&format_);
  if (io_ != nullptr) av_freep(&io_->buffer);
  avio_context_free(&io_);
  stream_ = nullptr;
}

}  // namespace engine
