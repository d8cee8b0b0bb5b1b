// Ctrl-C (SIGINT) and SIGTERM during a run: the first asks the run to stop, so it writes
// the files that are done and ends; a second ends the program at once, for a run that is
// stuck, after the work set with onImmediateStop (removing unfinished copies).
#pragma once

namespace analyse {

// Installs the handlers. Call once, before the measuring starts.
void catchStopSignals();

// The signal that asked to stop (SIGINT or SIGTERM), 0 while none has. Any thread.
int stopSignal();

// work runs inside the handler of a second signal, before the program ends: it must be
// async-signal-safe. Any thread, at any time; the last call wins.
void onImmediateStop(void (*work)() noexcept);

}  // namespace analyse
