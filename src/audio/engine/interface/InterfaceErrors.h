// The C interface's error codes for the engine's errors: the one table between the two
// vocabularies, used by the interface's error query alone.
#pragma once

#include "audio/engine/EngineError.h"

namespace engine {

// The code BASS_ErrorGetCode reports for error: 0 for Error::None, the interface's own
// code otherwise, and its "unknown" code for a value outside the enum.
int interfaceErrorCode(Error error);

}  // namespace engine
