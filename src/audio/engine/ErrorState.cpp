#include "ErrorState.h"

namespace engine {

namespace {
thread_local int lastErrorCode = 0;
}

void setLastError(int code) { lastErrorCode = code; }

int lastError() { return lastErrorCode; }

}  // namespace engine
