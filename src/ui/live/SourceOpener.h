// Lists the capture devices and starts a recording of one on a thread of its own, so that a
// sound server slow to answer (it may take up to the library's timeout) never holds the UI
// thread. Qt-free.
//
// Threads: the owner's thread (the UI thread) calls everything here; the job's thread only
// calls the audio library and fills the result under mutex_.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/BASS.h"

namespace live {

struct OpenedSource {
  bool listed = false;                         // the server answered the listing
  std::vector<BASS_RECORDDEVICEINFO> devices;  // what it listed
  HRECORD record = 0;                          // the started recording, 0 on failure
  int error = 0;                               // the library's code when record is 0
};

class SourceOpener {
 public:
  SourceOpener() = default;
  // Waits for a job still running and frees a recording nobody took.
  ~SourceOpener();
  SourceOpener(const SourceOpener&) = delete;
  SourceOpener& operator=(const SourceOpener&) = delete;

  // Lists the devices and starts device (a name; empty: the default input). A job still
  // running is waited for and its recording freed first.
  void start(std::string device);
  // Whether a job runs or its result waits to be taken.
  bool busy() const;
  // The finished job's result, taken over by the caller (who frees its recording); empty
  // while it runs or when nothing was asked.
  std::optional<OpenedSource> take();
  // Waits for a job still running and frees what it started.
  void cancel();

 private:
  mutable std::mutex mutex_;  // guards result_ and done_
  std::optional<OpenedSource> result_;
  bool done_ = false;
  std::thread job_;
};

}  // namespace live
