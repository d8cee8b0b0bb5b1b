// One connection to the PulseAudio server with a libpulse thread of its own (a threaded
// main loop). Made and ended on one thread; the callbacks of what it serves run on the loop's
// thread, and everything touching the context outside them holds the loop's lock (Lock).
#pragma once

#include <pulse/pulseaudio.h>

namespace engine {

class PulseConnection {
 public:
  // Connects and waits until the server answers or refuses; ready() tells which. Never
  // starts a server.
  PulseConnection();
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  bool ready() const { return ready_; }
  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // Holds the loop's lock for its scope.
  class Lock {
   public:
    explicit Lock(const PulseConnection& connection) : loop_(connection.loop_) {
      pa_threaded_mainloop_lock(loop_);
    }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // Waits, lock held, until operation is done (its callback signals the loop); false when the
  // connection failed meanwhile. Takes the operation's reference.
  bool wait(pa_operation* operation) const;

 private:
  static void onContextState(pa_context* context, void* self);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool ready_ = false;
};

}  // namespace engine
