// The process's one TaskPool: the analyser's batch queues its files on it, and the engine's
// measurement in parts offers a long file's later parts on it, whoever calls it (a batch's
// worker, the window's thread), so that every processor is shared by all the work at hand.
//
// Threads: any. The pool is made on first use and never destroyed (workers may be waiting
// in it while the process exits).
#pragma once

#include "TaskPool.h"

namespace pool {

// The pool, grown to at least workers workers (never shrunk; as many as could be started).
// Throws std::system_error when the pool is first made and no thread can be started.
TaskPool& sharedPool(unsigned workers);

}  // namespace pool
