#include "PlaybackEdge.h"

#include <atomic>

namespace engine::interface {

namespace {
std::atomic<PlaybackEdge*> installed{nullptr};
}  // namespace

void installPlaybackEdge(PlaybackEdge& edge) { installed.store(&edge, std::memory_order_release); }

PlaybackEdge* playbackEdge() { return installed.load(std::memory_order_acquire); }

}  // namespace engine::interface
