#include "WavWriter.h"

#include <sndfile.h>

#include <bit>
#include <stdexcept>
#include <string>
#include <vector>

namespace wav {

namespace {

// libsndfile names speakers by position; bit n of a WAVE channel mask is kSpeakerOfBit[n].
constexpr int kSpeakerOfBit[] = {
    SF_CHANNEL_MAP_LEFT,
    SF_CHANNEL_MAP_RIGHT,
    SF_CHANNEL_MAP_CENTER,
    SF_CHANNEL_MAP_LFE,
    SF_CHANNEL_MAP_REAR_LEFT,
    SF_CHANNEL_MAP_REAR_RIGHT,
    SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER,
    SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER,
    SF_CHANNEL_MAP_REAR_CENTER,
    SF_CHANNEL_MAP_SIDE_LEFT,
    SF_CHANNEL_MAP_SIDE_RIGHT,
    SF_CHANNEL_MAP_TOP_CENTER,
    SF_CHANNEL_MAP_TOP_FRONT_LEFT,
    SF_CHANNEL_MAP_TOP_FRONT_CENTER,
    SF_CHANNEL_MAP_TOP_FRONT_RIGHT,
    SF_CHANNEL_MAP_TOP_REAR_LEFT,
    SF_CHANNEL_MAP_TOP_REAR_CENTER,
    SF_CHANNEL_MAP_TOP_REAR_RIGHT,
};
constexpr std::uint32_t kNamedBits = (1u << std::size(kSpeakerOfBit)) - 1;

int sndfileFormat(const Format& format) {
  const int container = format.channelMask != 0 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV;
  switch (format.sampleFormat) {
    case SampleFormat::Pcm16: return container | SF_FORMAT_PCM_16;
    case SampleFormat::Pcm24: return container | SF_FORMAT_PCM_24;
    case SampleFormat::Float32: return container | SF_FORMAT_FLOAT;
  }
  throw std::invalid_argument("unknown WAV sample format");
}

// The speakers of the mask, lowest bit first: the order libsndfile accepts and the order
// the channels take in the file.
std::vector<int> speakersOf(std::uint32_t mask) {
  std::vector<int> speakers;
  for (std::size_t bit = 0; bit < std::size(kSpeakerOfBit); ++bit) {
    if ((mask >> bit) & 1u) speakers.push_back(kSpeakerOfBit[bit]);
  }
  return speakers;
}

}  // namespace

WavWriter::WavWriter(const std::filesystem::path& path, const Format& format)
    : format_(format), path_(path) {
  if (format.channelMask != 0) {
    if ((format.channelMask & ~kNamedBits) != 0) {
      throw std::invalid_argument("WAV channel mask names no known speaker");
    }
    if (std::popcount(format.channelMask) != format.channels) {
      throw std::invalid_argument("WAV channel mask must name one speaker per channel");
    }
  }

  SF_INFO info{};
  info.samplerate = format.sampleRate;
  info.channels = format.channels;
  info.format = sndfileFormat(format);
  file_ = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file_ == nullptr) {
    throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
  }
  // Only the audio: no PEAK chunk in float files.
  sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  if (format.channelMask != 0) {
    std::vector<int> speakers = speakersOf(format.channelMask);
    const int bytes = static_cast<int>(speakers.size() * sizeof(int));
    if (sf_command(file_, SFC_SET_CHANNEL_MAP_INFO, speakers.data(), bytes) != SF_TRUE) {
      sf_close(file_);
      file_ = nullptr;
      throw std::runtime_error("cannot name the speakers of " + path.string());
    }
  }
}

WavWriter::~WavWriter() {
  if (file_ != nullptr) sf_close(file_);
}

void WavWriter::checkSamples(std::size_t count, SampleFormat type) const {
  if (file_ == nullptr) throw std::logic_error("WAV writer already closed: " + path_.string());
  if (type != format_.sampleFormat) {
    throw std::invalid_argument("samples of another format than the file's");
  }
  if (count % static_cast<std::size_t>(format_.channels) != 0) {
    throw std::invalid_argument("samples that are not a whole number of frames");
  }
}

void WavWriter::checkWritten(std::int64_t written, std::size_t count) const {
  if (written != static_cast<std::int64_t>(count)) {
    throw std::runtime_error("cannot write " + path_.string() + ": " + sf_strerror(file_));
  }
}

void WavWriter::writePcm16(std::span<const std::int16_t> samples) {
  checkSamples(samples.size(), SampleFormat::Pcm16);
  checkWritten(sf_write_short(file_, samples.data(), static_cast<sf_count_t>(samples.size())),
               samples.size());
}

void WavWriter::writePcm24(std::span<const std::int32_t> samples) {
  checkSamples(samples.size(), SampleFormat::Pcm24);
  // libsndfile takes integers at 32-bit full scale and stores their top 24 bits.
  std::vector<int> scaled(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] < -8388608 || samples[i] > 8388607) {
      throw std::invalid_argument("24-bit sample out of range");
    }
    scaled[i] = samples[i] * 256;
  }
  checkWritten(sf_write_int(file_, scaled.data(), static_cast<sf_count_t>(scaled.size())),
               scaled.size());
}

void WavWriter::writeFloat32(std::span<const float> samples) {
  checkSamples(samples.size(), SampleFormat::Float32);
  checkWritten(sf_write_float(file_, samples.data(), static_cast<sf_count_t>(samples.size())),
               samples.size());
}

void WavWriter::close() {
  if (file_ == nullptr) return;
  // Closing writes the final chunk sizes into the header.
  const int error = sf_close(file_);
  file_ = nullptr;
  if (error != SF_ERR_NO_ERROR) {
    throw std::runtime_error("cannot finish " + path_.string() + ": " + sf_error_number(error));
  }
}

}  // namespace wav
