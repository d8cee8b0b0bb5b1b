// vellacor-analyse --live and --list-devices: a capture device of the sound server measured
// as it sounds (measure::LiveMeasurement), until --duration or Ctrl-C, then the result as for
// a file. Runs on the main thread; the capture and the meter run on the audio library's.
#pragma once

#include <vector>

#include "Options.h"
#include "audio/verdict/Specification.h"

namespace analyse {

// Lists the capture devices on standard output, one a line: the name, the rate, channels,
// "monitor" and "default" where they apply, and the description. 0, or 1 when no sound
// server is reached.
int listDevices();

// Measures options.device (or the default input) live. With --jsonl, a line a second of the
// running values; text shows a status line on standard error when it is a terminal. At the
// end the result as for a file, the verdicts against chosen included. Exit status: 0; 1 when
// the device does not exist or cannot be opened, or the results cannot be written; 3 when
// the result fails a chosen delivery specification; 128 + the signal after Ctrl-C or SIGTERM, the
// result written.
int runLive(const Options& options, const std::vector<verdict::Specification>& chosen);

}  // namespace analyse
