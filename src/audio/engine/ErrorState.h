// The per-thread last error behind BASS_ErrorGetCode.
#pragma once

namespace engine {

void setLastError(int code);
int lastError();

// Record code and hand back the call's failure value, so a failing call reads
// as one line: `return fail(BASS_ERROR_HANDLE, FALSE);`
template <typename T> T fail(int code, T failureValue) {
  setLastError(code);
  return failureValue;
}

template <typename T> T succeed(T value) {
  setLastError(0);
  return value;
}

}  // namespace engine
