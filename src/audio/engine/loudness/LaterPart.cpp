#include "LaterPart.h"

#include <algorithm>
#include <new>
#include <vector>

namespace engine {

LaterPart::LaterPart(Opener open, std::unique_ptr<LoudnessMeter> meter, Span span, int sampleRate)
    : open_(std::move(open)),
      checkFrames_(joinCheckFrames(sampleRate)),
      meter_(std::move(meter)),
      span_(span),
      claimed_(span.warmUpFrom) {}

std::int64_t LaterPart::claimedTo() const {
  std::lock_guard lock(endMutex_);
  return claimed_;
}

bool LaterPart::endAt(std::int64_t at) {
  std::lock_guard lock(endMutex_);
  if (at >= span_.end || at - checkFrames_ < std::max(span_.start, claimed_)) return false;
  span_.end = at;
  return true;
}

std::int64_t LaterPart::claimPiece(std::int64_t from, std::int64_t pieceFrames, std::int64_t& end) {
  std::lock_guard lock(endMutex_);
  end = span_.end;
  claimed_ = std::min(end, from + pieceFrames);
  return claimed_;
}

void LaterPart::run(const std::function<bool()>& keepGoing) {
  try {
    decoder_ = open_();
  } catch (const std::bad_alloc&) {
    decoder_ = nullptr;
  }
  if (decoder_ == nullptr) return;
  const std::size_t channels = static_cast<std::size_t>(decoder_->format().channels);
  const std::int64_t checked = checkFrames_;
  const std::int64_t warmUpEnd = span_.start;
  std::int64_t end = span_.end;  // as the last piece of the part proper was claimed
  try {
    whole_ =
        decoder_->seek(span_.warmUpFrom) &&
        readRange(
            span_.warmUpFrom, [warmUpEnd](std::int64_t, std::int64_t) { return warmUpEnd; },
            keepGoing,
            [&](const float* piece, std::size_t frames, std::int64_t at) {
              addFramesWithin(beforeStart_, piece, at, frames, channels, span_.start - checked,
                              span_.start);
              meter_->warmUp(piece, frames);
            }) &&
        readRange(
            span_.start,
            [this, &end](std::int64_t from, std::int64_t pieceFrames) {
              return claimPiece(from, pieceFrames, end);
            },
            keepGoing,
            [&](const float* piece, std::size_t frames, std::int64_t at) {
              // The end as this piece was claimed: endAt() cannot move it once a piece has
              // claimed any of the compared frames before it, so those are digested against
              // the part's final end.
              addFramesWithin(beforeEnd_, piece, at, frames, channels, end - checked, end);
              meter_->process(piece, frames);
              framesDone_.fetch_add(static_cast<std::int64_t>(frames), std::memory_order_relaxed);
            });
  } catch (const std::bad_alloc&) {
    whole_ = false;  // the channel reads the part itself instead
  }
}

template <typename PieceEnd, typename Use>
bool LaterPart::readRange(std::int64_t from, PieceEnd pieceEnd,
                          const std::function<bool()>& keepGoing, Use use) {
  const std::size_t channels = static_cast<std::size_t>(decoder_->format().channels);
  const std::size_t pieceFrames = std::max<std::size_t>(1, kPieceSamples / channels);
  // Each worker keeps its piece from part to part: a part allocates no buffer of its own.
  thread_local std::vector<float> piece;
  if (piece.size() < pieceFrames * channels) piece.resize(pieceFrames * channels);
  for (;;) {
    const std::int64_t to = pieceEnd(from, static_cast<std::int64_t>(pieceFrames));
    if (from >= to) return true;
    if (stopping_.load(std::memory_order_relaxed) || (keepGoing && !keepGoing())) return false;
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(to - from, static_cast<std::int64_t>(pieceFrames)));
    // A short read is the decoder giving out: the channel would read silence from there.
    if (decoder_->read(piece.data(), wanted) != wanted) return false;
    use(piece.data(), wanted, from);
    from += static_cast<std::int64_t>(wanted);
  }
}

}  // namespace engine
