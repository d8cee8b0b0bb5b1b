#include "ModuleDecoder.h"

#include <libopenmpt/libopenmpt.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <vector>

#include "SourceFile.h"

namespace engine {

namespace {

// Modules are small; anything larger is not one and would only waste memory.
constexpr long long kMaxModuleBytes = 256 * 1024 * 1024;

void ignoreLog(const char*, void*) {}

class ModuleDecoder final : public Decoder {
 public:
  ModuleDecoder(openmpt_module* module, int sampleRate) : module_(module) {
    format_.sampleRate = sampleRate;
    format_.channels = 2;
    format_.speakers = {Speaker::FrontLeft, Speaker::FrontRight};
    openmpt_module_set_repeat_count(module_, 0);
    const double seconds = openmpt_module_get_duration_seconds(module_);
    lengthFrames_ = std::isfinite(seconds) && seconds > 0
                        ? static_cast<int64_t>(std::llround(seconds * sampleRate))
                        : 0;
  }
  ~ModuleDecoder() override { openmpt_module_destroy(module_); }

  const AudioFormat& format() const override { return format_; }
  int64_t lengthFrames() const override { return lengthFrames_; }

  size_t read(float* out, size_t maxFrames) override {
    size_t done = 0;
    while (done < maxFrames) {
      const size_t rendered = openmpt_module_read_interleaved_float_stereo(
          module_, format_.sampleRate, maxFrames - done, out + done * 2);
      if (rendered == 0) break;
      done += rendered;
    }
    return done;
  }

  // The module's kind in words ("ProTracker MOD", say); rendered, it has no sample format.
  SourceEncoding encoding() const override {
    SourceEncoding encoding;
    if (const char* kind = openmpt_module_get_metadata(module_, "type_long")) {
      encoding.codec = kind;
      openmpt_free_string(kind);
    }
    return encoding;
  }

  bool seek(int64_t frame) override {
    openmpt_module_set_position_seconds(module_, static_cast<double>(frame) / format_.sampleRate);
    return true;
  }

 private:
  openmpt_module* module_;
  AudioFormat format_;
  int64_t lengthFrames_ = 0;
};

// The whole file into bytes; false on a read error or when it shrank meanwhile.
bool readWhole(const SourceFile& file, std::vector<char>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(file.descriptor(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace

DecoderOpenResult openModuleDecoder(const std::string& path, int sampleRate) {
  SourceFile file;
  if (const Error error = file.open(path); error != Error::None) return {nullptr, error};
  if (file.size() == 0) return {nullptr, Error::FileFormat};
  if (file.size() > kMaxModuleBytes) return {nullptr, Error::FileFormat};
  std::vector<char> bytes(static_cast<size_t>(file.size()));
  if (!readWhole(file, bytes)) return {nullptr, Error::FileOpen};

  int error = 0;
  openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), ignoreLog,
                                                              nullptr, openmpt_error_func_ignore,
                                                              nullptr, &error, nullptr, nullptr);
  if (module == nullptr) {
    return {nullptr, error == OPENMPT_ERROR_OUT_OF_MEMORY ? Error::OutOfMemory : Error::FileFormat};
  }
  auto decoder = std::make_unique<ModuleDecoder>(module, sampleRate);
  if (decoder->lengthFrames() <= 0) return {nullptr, Error::FileFormat};
  return {std::move(decoder), Error::None};
}

}  // namespace engine
