#include "DamageLog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>

#include "audio/engine/meter/InstructionSet.h"

namespace engine {

void DamageLog::failedFrame(std::int64_t start, std::int64_t length) {
  std::lock_guard lock(mutex_);
  length = std::max<std::int64_t>(length, 0);
  const std::int64_t end = start + length;
  // The last failure starting at or before start, and the first one after it. One of
  // unknown length is the same as one it touches: it was placed where that one ends or
  // begins, the frames it stood for not known there.
  const auto overlaps = [](std::int64_t firstEnd, std::int64_t secondStart, bool touching) {
    return touching ? firstEnd >= secondStart : firstEnd > secondStart;
  };
  auto after = failed_.upper_bound(start);
  if (after != failed_.begin()) {
    const auto before = std::prev(after);
    if (before->first == start ||
        overlaps(before->first + before->second, start, length == 0 || before->second == 0)) {
      return;
    }
  }
  if (after != failed_.end() && overlaps(end, after->first, length == 0 || after->second == 0)) {
    return;
  }
  failed_.emplace(start, length);
}

void DamageLog::nonFinite(std::int64_t start, std::int64_t length) {
  if (length <= 0) return;
  std::lock_guard lock(mutex_);
  std::int64_t first = start;
  std::int64_t end = start + length;
  // Swallows every run that touches or overlaps [first, end).
  auto it = nonFinite_.upper_bound(first);
  if (it != nonFinite_.begin() && std::prev(it)->second >= first) --it;
  while (it != nonFinite_.end() && it->first <= end) {
    first = std::min(first, it->first);
    end = std::max(end, it->second);
    it = nonFinite_.erase(it);
  }
  nonFinite_.emplace(first, end);
}

void DamageLog::copyInto(DamageLog& other) const {
  if (&other == this) return;
  std::map<std::int64_t, std::int64_t> failed;
  std::map<std::int64_t, std::int64_t> runs;
  {
    std::lock_guard lock(mutex_);
    failed = failed_;
    runs = nonFinite_;
  }
  for (const auto& [start, length] : failed) other.failedFrame(start, length);
  for (const auto& [start, end] : runs) other.nonFinite(start, end - start);
}

DamageCount DamageLog::count() const {
  std::lock_guard lock(mutex_);
  DamageCount count;
  count.frames = failed_.size() + nonFinite_.size();
  for (const auto& [start, length] : failed_) count.samples += length;
  for (const auto& [start, end] : nonFinite_) count.samples += end - start;
  return count;
}

namespace {

// Vectors of 4 and 8 unsigned lanes (a size that depends on a template parameter needs a
// type of its own).
template <std::size_t Lanes>
struct BitsOf;
template <>
struct BitsOf<4> {
  using Vector = std::uint32_t __attribute__((vector_size(16)));
};
template <>
struct BitsOf<8> {
  using Vector = std::uint32_t __attribute__((vector_size(32)));
};

// Four vectors of Lanes samples a step (the compiler left the plain loop scalar, and it runs
// over every sample a floating-point codec decodes), the rest one by one.
template <std::size_t Lanes>
[[gnu::always_inline]] inline bool anyNonFiniteIn(const float* samples, std::size_t count) {
  using V = typename BitsOf<Lanes>::Vector;
  constexpr std::uint32_t kExponent = 0x7f800000;
  V any[4] = {};
  std::size_t i = 0;
  for (; i + 4 * Lanes <= count; i += 4 * Lanes) {
    for (std::size_t v = 0; v < 4; ++v) {
      V bits;
      std::memcpy(&bits, samples + i + Lanes * v, sizeof bits);
      any[v] |= reinterpret_cast<V>((bits & kExponent) == kExponent);
    }
  }
  const V all = (any[0] | any[1]) | (any[2] | any[3]);
  std::uint32_t found = 0;
  for (std::size_t lane = 0; lane < Lanes; ++lane) found |= all[lane];
  for (; i < count; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, samples + i, sizeof bits);
    found |= static_cast<std::uint32_t>((bits & kExponent) == kExponent);
  }
  return found != 0;
}

bool anyNonFinitePortable(const float* samples, std::size_t count) {
  return anyNonFiniteIn<4>(samples, count);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] bool anyNonFiniteAvx2(const float* samples, std::size_t count) {
  return anyNonFiniteIn<8>(samples, count);
}
#endif

}  // namespace

// The widest vectors the processor has, chosen once, as the meter's kernels are.
bool anyNonFinite(const float* samples, std::size_t count) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool wide = meter::canRun(meter::InstructionSet::Avx2);
  if (wide) return anyNonFiniteAvx2(samples, count);
#endif
  return anyNonFinitePortable(samples, count);
}

std::vector<FrameRun> replaceNonFinite(float* samples, std::size_t frames, int channels) {
  std::vector<FrameRun> runs;
  const std::size_t width = static_cast<std::size_t>(channels);
  if (!anyNonFinite(samples, frames * width)) return runs;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    bool bad = false;
    for (float& sample : std::span<float>(samples + frame * width, width)) {
      if (!std::isfinite(sample)) {
        sample = 0.0f;
        bad = true;
      }
    }
    if (!bad) continue;
    if (!runs.empty() && runs.back().first + runs.back().frames == frame) {
      ++runs.back().frames;
    } else {
      runs.push_back(FrameRun{frame, 1});
    }
  }
  return runs;
}

}  // namespace engine
