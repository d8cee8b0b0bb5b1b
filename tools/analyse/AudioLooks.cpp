#include "AudioLooks.h"

#include <magic.h>

#include <algorithm>
#include <cctype>
#include <iterator>

namespace analyse {

namespace {

// Audio formats the engine decodes or that are unmistakably sound, and the tracker modules
// libopenmpt plays. Lower case.
constexpr std::string_view kAudioExtensions[] = {
    "669", "aac", "ac3",  "aif",  "aifc", "aiff", "alac", "amf",  "ams",  "amr",  "ape",  "au",
    "caf", "dbm", "dff",  "digi", "dmf",  "dsf",  "dsm",  "dts",  "eac3", "far",  "flac", "gdm",
    "gsm", "imf", "it",   "j2b",  "m4a",  "m4b",  "mdl",  "med",  "mka",  "mo3",  "mod",  "mp1",
    "mp2", "mp3", "mpc",  "mptm", "mt2",  "mtm",  "oga",  "ogg",  "okt",  "opus", "plm",  "psm",
    "ptm", "ra",  "s3m",  "shn",  "snd",  "spx",  "stm",  "tak",  "tta",  "ult",  "umx",  "voc",
    "w64", "wav", "wave", "weba", "wma",  "wv",   "xm",   "mpga", "m4r",  "aa3",  "oma",
};

}  // namespace

bool hasAudioName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(std::begin(kAudioExtensions), std::end(kAudioExtensions), extension) !=
         std::end(kAudioExtensions);
}

AudioSignature::~AudioSignature() {
  if (cookie_ != nullptr) magic_close(cookie_);
}

bool AudioSignature::looksLikeAudio(const std::string& path) {
  if (cookie_ == nullptr && !loadFailed_) {
    cookie_ = magic_open(MAGIC_MIME_TYPE | MAGIC_NO_CHECK_COMPRESS);
    if (cookie_ != nullptr && magic_load(cookie_, nullptr) != 0) {
      magic_close(cookie_);
      cookie_ = nullptr;
    }
    loadFailed_ = cookie_ == nullptr;
  }
  if (cookie_ == nullptr) return false;
  const char* type = magic_file(cookie_, path.c_str());
  if (type == nullptr) return false;
  const std::string_view mime = type;
  return mime.starts_with("audio/") || mime.starts_with("video/") || mime == "application/ogg";
}

}  // namespace analyse
