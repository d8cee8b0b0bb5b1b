#include "LaterPart.h"

#include <algorithm>
#include <new>
#include <vector>

namespace engine {

LaterPart::LaterPart(Opener open, std::unique_ptr<LoudnessMeter> meter, Span span)
    : open_(std::move(open)), meter_(std::move(meter)), span_(span) {}

void LaterPart::run() {
  try {
    decoder_ = open_();
  } catch (const std::bad_alloc&) {
    decoder_ = nullptr;
  }
  if (decoder_ == nullptr) return;
  const std::size_t channels = static_cast<std::size_t>(decoder_->format().channels);
  const std::int64_t checked = joinCheckFrames(decoder_->format().sampleRate);
  try {
    whole_ =
        decoder_->seek(span_.warmUpFrom) &&
        readRange(span_.warmUpFrom, span_.start,
                  [&](const float* piece, std::size_t frames, std::int64_t at) {
                    addFramesWithin(beforeStart_, piece, at, frames, channels,
                                    span_.start - checked, span_.start);
                    meter_->warmUp(piece, frames);
                  }) &&
        readRange(
            span_.start, span_.end, [&](const float* piece, std::size_t frames, std::int64_t at) {
              addFramesWithin(beforeEnd_, piece, at, frames, channels, span_.end - checked,
                              span_.end);
              meter_->process(piece, frames);
              framesDone_.fetch_add(static_cast<std::int64_t>(frames), std::memory_order_relaxed);
            });
  } catch (const std::bad_alloc&) {
    whole_ = false;  // the channel reads the part itself instead
  }
}

template <typename Use>
bool LaterPart::readRange(std::int64_t from, std::int64_t to, Use use) {
  const std::size_t channels = static_cast<std::size_t>(decoder_->format().channels);
  const std::size_t pieceFrames = std::max<std::size_t>(1, kPieceSamples / channels);
  // Each worker keeps its piece from part to part: a part allocates no buffer of its own.
  thread_local std::vector<float> piece;
  if (piece.size() < pieceFrames * channels) piece.resize(pieceFrames * channels);
  while (from < to) {
    if (stopping_.load(std::memory_order_relaxed)) return false;
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(to - from, static_cast<std::int64_t>(pieceFrames)));
    // A short read is the decoder giving out: the channel would read silence from there.
    if (decoder_->read(piece.data(), wanted) != wanted) return false;
    use(piece.data(), wanted, from);
    from += static_cast<std::int64_t>(wanted);
  }
  return true;
}

}  // namespace engine
