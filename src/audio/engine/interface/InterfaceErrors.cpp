#include "InterfaceErrors.h"

#include "audio/BASS.h"

namespace engine {

int interfaceErrorCode(Error error) {
  // No default: a new engine error without its code here fails the build (-Wswitch).
  switch (error) {
    case Error::None: return BASS_OK;
    case Error::FileOpen: return BASS_ERROR_FILEOPEN;
    case Error::FileFormat: return BASS_ERROR_FORMAT;
    case Error::NoAudioStream: return BASS_ERROR_NOSTREAM;
    case Error::BadHandle: return BASS_ERROR_HANDLE;
    case Error::BadPosition: return BASS_ERROR_POSITION;
    case Error::Ended: return BASS_ERROR_ENDED;
    case Error::NotInitialised: return BASS_ERROR_INIT;
    case Error::NoDevice: return BASS_ERROR_DEVICE;
    case Error::OutOfMemory: return BASS_ERROR_MEMORY;
    case Error::Illegal: return BASS_ERROR_ILLEGAL;
    case Error::AlreadyInitialised: return BASS_ERROR_ALREADY;
    case Error::FileChanged: return BASS_ERROR_FILECHANGED;
    case Error::Unknown: return BASS_ERROR_UNKNOWN;
  }
  return BASS_ERROR_UNKNOWN;
}

}  // namespace engine
