// vellacor-analyse --watch FOLDER: the command line's wiring of the watched folder (WatchLoop)
// to the chosen output format, the damage warning and the verdicts, until SIGINT or SIGTERM.
// Runs on the program's main thread.
#pragma once

#include <vector>

#include "Options.h"
#include "audio/verdict/Specification.h"

namespace analyse {

// Watches *options.watchFolder and writes one result per complete file to standard output as
// it comes (JSON lines and CSV rows flushed each, a JSON array closed at the end). Returns the
// exit status: 128 + the signal that ended it (130 for Ctrl-C, 143 for SIGTERM); 2 when the
// folder is missing or no folder (one line on standard error); 1 when the results could not
// be written or the folder went away while watched.
int runWatch(const Options& options, const std::vector<verdict::Specification>& chosen);

}  // namespace analyse
