// Whether a file the engine could not open as audio still looks like audio, by its name (an
// audio format's extension) or by its content (the file type libmagic reads from its first
// bytes). A folder walk passes over in silence only the files that look like neither: a
// damaged recording is a failure to report, a cover image or a text file is not.
// Used from one thread (the run's main thread): libmagic's state is not shared.
#pragma once

#include <string>
#include <string_view>

// libmagic's handle, declared as its header does.
struct magic_set;

namespace analyse {

// True when path ends with the extension of an audio format (case-insensitive), tracker
// modules included: .wav, .flac, .mp3, .m4a, .ogg, .opus, .mod, ...
bool hasAudioName(std::string_view path);

class AudioSignature {
 public:
  AudioSignature() = default;
  ~AudioSignature();
  AudioSignature(const AudioSignature&) = delete;
  AudioSignature& operator=(const AudioSignature&) = delete;

  // True when libmagic reads path's content as sound or a media container (audio/*, video/*,
  // Ogg). False when it reads something else, and when it cannot tell (the file cannot be
  // read, no magic database).
  bool looksLikeAudio(const std::string& path);

 private:
  ::magic_set* cookie_ = nullptr;  // opened on first use
  bool loadFailed_ = false;
};

}  // namespace analyse
