// Whether some process holds a file open for writing, asked of the kernel by taking a read
// lease on it for a moment (fcntl F_SETLEASE): Linux refuses a read lease on a file open for
// writing anywhere. So a writer that keeps the file open through a long pause is seen, where
// its size and time alone would look settled.
//
// The lease is given up before the call returns. A process that opens the file for writing
// in that moment waits until then; the kernel's notice of it to this process (SIGIO, which by
// default ends a program) is of no use here, so the first call sets SIGIO to be ignored for
// the whole process. Any thread.
#pragma once

#include <string>

namespace analyse {

enum class Writers {
  None,     // no process has the file open for writing
  Some,     // a process has it open for writing (or mapped writable)
  Unknown,  // the kernel would not tell: not the file's owner, leases off, or a file system
            // without leases (NFS, FUSE); then only the events say when a writer closed it
};

Writers writersOf(const std::string& path);

}  // namespace analyse
