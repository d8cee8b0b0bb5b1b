// No exception may cross the C interface: a call that runs out of memory reports it instead.
#pragma once

#include <new>

#include "audio/engine/ErrorState.h"

namespace engine::interface {

// Runs call; when the engine runs out of memory (std::bad_alloc), reports
// Error::OutOfMemory and returns failed instead.
template <typename T, typename Call>
T orOutOfMemory(T failed, Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return fail(Error::OutOfMemory, failed);
  }
}

}  // namespace engine::interface
