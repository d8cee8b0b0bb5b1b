// The processors this process may run on: those of its CPU affinity (taskset, a container's
// cpuset, a batch system's share), not all the machine has. Threads beyond them only take
// turns on the same processors.
#pragma once

namespace machine {

// At least 1. Falls back to the processors online when the affinity cannot be read.
// Any thread.
unsigned usableProcessors();

}  // namespace machine
