// The per-thread last error of the engine's calls; the C interface reports it as its
// own code (InterfaceErrors.h).
#pragma once

#include "EngineError.h"

namespace engine {

void setLastError(Error error);
Error lastError();

// Record error and hand back the call's failure value, so a failing call reads
// as one line: `return fail(Error::BadHandle, false);`
template <typename T>
T fail(Error error, T failureValue) {
  setLastError(error);
  return failureValue;
}

template <typename T>
T succeed(T value) {
  setLastError(Error::None);
  return value;
}

}  // namespace engine
