// One connection to the PulseAudio server with a libpulse thread of its own (a threaded
// main loop). Made and ended on one thread; the callbacks of what it serves run on the loop's
// thread, and everything touching the context outside them holds the loop's lock (Lock).
#pragma once

#include "PulseLibrary.h"

namespace engine {

class PulseConnection {
 public:
  // How long the server has to answer the connection and each operation and stream waited
  // for, seconds: a server that has stopped answering (stopped by a signal, say) must not hang
  // the caller.
  static constexpr int kAnswerSeconds = 3;

  // Connects and waits until the server answers or refuses; ready() tells which. Never
  // starts a server. Not ready either when libpulse cannot be loaded.
  PulseConnection();
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  bool ready() const { return ready_; }
  // The library's functions; only when ready().
  const PulseLibrary& pulse() const { return *pulse_; }
  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // Holds the loop's lock for its scope.
  class Lock {
   public:
    explicit Lock(const PulseConnection& connection)
        : pulse_(*connection.pulse_), loop_(connection.loop_) {
      pulse_.pa_threaded_mainloop_lock(loop_);
    }
    ~Lock() { pulse_.pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    const PulseLibrary& pulse_;
    pa_threaded_mainloop* loop_;
  };

  // Waits, lock held, until operation is done (its callback signals the loop); false when the
  // connection failed meanwhile or the server did not answer in time. Takes the operation's
  // reference.
  bool wait(pa_operation* operation) const;
  // Waits, lock held, for the loop's next signal; false once the server has had
  // kAnswerSeconds since the last restartDeadline() (or the connection's start).
  bool waitInTime() const;
  // Gives the server kAnswerSeconds again from now; lock held.
  void restartDeadline();

 private:
  static void onContextState(pa_context* context, void* self);
  static void onDeadline(pa_mainloop_api* api, pa_time_event* event, const struct timeval* at,
                         void* self);

  const PulseLibrary* const pulse_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_time_event* deadline_ = nullptr;
  bool late_ = false;  // the deadline passed; written and read with the loop's lock
  bool ready_ = false;
};

}  // namespace engine
