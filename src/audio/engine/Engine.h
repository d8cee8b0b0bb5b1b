// The library's process-wide state, for the engine's own files (the C interface
// and the loudness add-on); nothing outside src/audio/engine includes this.
#pragma once

#include <cstdint>
#include <memory>

#include "Channel.h"
#include "HandleTable.h"

namespace engine {

HandleTable<Channel>& channelTable();

// The channel behind handle, or null with Error::BadHandle set.
std::shared_ptr<Channel> findChannel(std::uint32_t handle);

}  // namespace engine
