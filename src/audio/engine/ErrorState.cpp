#include "ErrorState.h"

namespace engine {

namespace {
thread_local Error lastErrorOfThread = Error::None;
}

void setLastError(Error error) { lastErrorOfThread = error; }

Error lastError() { return lastErrorOfThread; }

}  // namespace engine
