// What went wrong in an engine call, in the engine's own words. Every call that can fail
// records one of these for its thread (ErrorState.h); the C interface turns it into its
// own code in one table (InterfaceErrors.h).
#pragma once

namespace engine {

// Unknown stays last: the interface's table is checked against every value up to it.
enum class Error {
  None,                // the call succeeded
  FileOpen,            // the file is missing, unreadable, or not a regular file
  FileFormat,          // not audio the engine reads or measures, or damaged past reading
  NoAudioStream,       // a container of pictures and sound that holds no sound
  BadHandle,           // no such channel or measurement, or one already released
  BadPosition,         // a position beyond the end, or one the decoder cannot reach
  Ended,               // the channel has delivered all of its data
  NotInitialised,      // playback was asked for before the output was started
  NoDevice,            // no output device opened (a silent clock stands in)
  OutOfMemory,         // an allocation or a thread could not be had
  Illegal,             // a bad parameter, or a call the channel's kind does not allow
  AlreadyInitialised,  // the output was started twice
  FileChanged,         // the file was written to while it was read: what was read is no one file
  Unknown,             // anything else
};

}  // namespace engine
