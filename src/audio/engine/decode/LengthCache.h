// What counting a file's packets found, kept per file so that later opens of the same file
// (the window opens each file three times: to measure, to play and to draw) reuse it instead
// of reading the whole file again. A file counts as the same while its device, inode, size
// and modification time are; any write changes one of them, so a changed file is counted
// afresh. Safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "PacketTimeline.h"

namespace engine {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;                 // bytes
  std::int64_t modifiedNanoseconds = 0;  // since the epoch
  int stream = 0;                        // the audio stream counted
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the open file behind descriptor; empty when it cannot be read.
std::optional<FileIdentity> identityOf(int descriptor, int stream);

struct CountedLength {
  std::int64_t frames = 0;                         // at the stream's rate
  std::int64_t firstPacketPts = 0;                 // ticks, as the decoder noted it
  std::int64_t firstPacketSkip = 0;                // samples
  std::shared_ptr<const PacketTimeline> timeline;  // null when counted by decoding
};

class LengthCache {
 public:
  // The most files remembered; the oldest goes first.
  static constexpr std::size_t kFiles = 16;

  static std::optional<CountedLength> find(const FileIdentity& file);
  static void keep(const FileIdentity& file, CountedLength counted);
  // Finds that were answered from the cache since the program started (for tests).
  static std::uint64_t hits();
};

}  // namespace engine
