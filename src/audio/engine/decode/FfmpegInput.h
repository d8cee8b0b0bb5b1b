// The file an FFmpeg decoder reads and the container over it: our own open file behind
// a custom AVIOContext, so that FFmpeg never opens a name itself; only containers that
// read the chosen file alone; no nested opens; the audio stream chosen. Part of the
// FFmpeg decoder (FfmpegDecoder.cpp decodes, FfmpegLength.cpp counts).
//
// The open file may be shared with other decoders of it (the later parts of a measurement,
// on threads of their own): each input reads it at a position of its own (pread), so they
// never move one another, and none of them opens the file by its name again.
//
// Threads: used by one decoder at a time, like the decoder that owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "SourceFile.h"
#include "audio/engine/EngineError.h"

struct AVFormatContext;
struct AVIOContext;
struct AVStream;

namespace engine {

class FfmpegInput {
 public:
  FfmpegInput() = default;
  ~FfmpegInput();
  FfmpegInput(const FfmpegInput&) = delete;
  FfmpegInput& operator=(const FfmpegInput&) = delete;

  // Opens the container of source (an open file) and chooses its audio stream. On an error
  // the container is closed, container() and stream() are null. Errors:
  // FileOpen (no open file given), FileFormat (empty, a container off the list,
  // damaged, no audio in a file that is not an audio-visual container), NoAudioStream (an
  // audio-visual container without sound), OutOfMemory.
  Error open(std::shared_ptr<const SourceFile> source);
  // Opens the container afresh from the file's start, with the same stream chosen: the
  // one way to the start that does not search by timestamp. Errors as open's, with the
  // container closed as there.
  Error reopen();

  AVFormatContext* container() const { return format_; }
  AVStream* stream() const { return stream_; }
  int streamIndex() const { return streamIndex_; }
  // The open file read, to be read again by another input (a deferred count's).
  const std::shared_ptr<const SourceFile>& source() const { return source_; }
  // The open file's descriptor, for its identity (LengthCache); reading goes through the container.
  int descriptor() const { return source_->descriptor(); }
  // Ogg shortens its last packet itself and misplaces seeks into it.
  bool isOgg() const { return isOgg_; }
  // Whether the container's index of the chosen stream has reached its size limit and been
  // thinned (a long file read to its end), so that reading it again inserts into its middle.
  bool indexWasThinned() const;

 private:
  Error openContainer();
  Error tryOpenContainer();
  void closeContainer();

  // Called by FFmpeg through the AVIOContext, with this input as its opaque pointer.
  static int readPacket(void* opaque, uint8_t* buffer, int size);
  static int64_t seekTo(void* opaque, int64_t offset, int whence);

  std::shared_ptr<const SourceFile> source_;
  std::int64_t position_ = 0;  // bytes: where the container reads next in source_
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVStream* stream_ = nullptr;
  int streamIndex_ = -1;
  bool isOgg_ = false;
};

}  // namespace engine
