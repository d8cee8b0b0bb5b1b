// The calling thread's own scheduling priority, lowered for work that should give way to the
// rest of the process when processors are few or busy. On Linux a thread's nice value is its
// own (setpriority on the thread's id, not the process's), so every other thread keeps its
// priority; idle processors are still taken in full whatever the nice value.
//
// Threads: any; a call changes only the thread that makes it.
#pragma once

namespace platform {

// Raises the calling thread's nice value by steps (the kernel keeps it at 19 at most). False
// when the system refused; the thread then keeps its priority. Without privileges a thread
// cannot take the steps back: call it on a thread that ends with the work it lowers.
bool lowerThisThreadPriority(int steps);

}  // namespace platform
