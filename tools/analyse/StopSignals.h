// Ctrl-C (SIGINT) and SIGTERM during a run: the first asks the run to stop, so it writes
// the files that are done and ends; a second ends the program at once (the handler resets
// itself), for a run that is stuck.
#pragma once

namespace analyse {

// Installs the handlers. Call once, before the measuring starts.
void catchStopSignals();

// The signal that asked to stop (SIGINT or SIGTERM), 0 while none has. Any thread.
int stopSignal();

}  // namespace analyse
