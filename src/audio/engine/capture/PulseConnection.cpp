/*
 * Runs a libpulse main loop on its own thread and lets the calling thread wait on it with a time
 * limit. State changes, finished operations and the deadline timer all signal the loop, and each
 * waiter then checks for itself what happened. The loop's lock guards the context and late_
 * between the two threads.
 */
#include "PulseConnection.h"

namespace engine {

PulseConnection::PulseConnection() : pulse_(pulseLibrary()) {
  if (pulse_ == nullptr) return;
  loop_ = pulse_->pa_threaded_mainloop_new();
  if (loop_ == nullptr) return;
  context_ = pulse_->pa_context_new(pulse_->pa_threaded_mainloop_get_api(loop_), "Vellacor");
  if (context_ == nullptr) return;
  pulse_->pa_context_set_state_callback(context_, &PulseConnection::onContextState, this);
  if (pulse_->pa_threaded_mainloop_start(loop_) < 0) return;
  // The loop's thread is running from here on, so the context may be touched only under the lock.
  Lock lock(*this);
  restartDeadline();
  if (pulse_->pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
  for (;;) {
    const pa_context_state_t state = pulse_->pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) {
      ready_ = true;
      return;
    }
    if (!PA_CONTEXT_IS_GOOD(state) || !waitInTime()) return;
  }
}

void PulseConnection::restartDeadline() {
  late_ = false;
  pa_mainloop_api* api = pulse_->pa_threaded_mainloop_get_api(loop_);
  if (deadline_ != nullptr) api->time_free(deadline_);
  deadline_ = pulse_->pa_context_rttime_new(
      context_, pulse_->pa_rtclock_now() + kAnswerSeconds * PA_USEC_PER_SEC,
      &PulseConnection::onDeadline, this);
}

void PulseConnection::onDeadline(pa_mainloop_api* /*api*/, pa_time_event* /*event*/,
                                 const struct timeval* /*at*/, void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  connection->late_ = true;
  connection->pulse_->pa_threaded_mainloop_signal(connection->loop_, 0);
}

bool PulseConnection::waitInTime() const {
  // The timer signals only once, so waiting after it has fired could last forever. The wait itself
  // releases the lock while it sleeps and holds it again on return.
  if (late_) return false;
  pulse_->pa_threaded_mainloop_wait(loop_);
  return !late_;
}

PulseConnection::~PulseConnection() {
  if (context_ != nullptr) {
    {
      // The lock's scope must end before the loop is stopped: stopping joins the loop's thread,
      // which needs the lock to finish.
      Lock lock(*this);
      if (deadline_ != nullptr) pulse_->pa_threaded_mainloop_get_api(loop_)->time_free(deadline_);
      pulse_->pa_context_set_state_callback(context_, nullptr, nullptr);
      pulse_->pa_context_disconnect(context_);
      pulse_->pa_context_unref(context_);
    }
  }
  if (loop_ != nullptr) {
    pulse_->pa_threaded_mainloop_stop(loop_);
    pulse_->pa_threaded_mainloop_free(loop_);
  }
}

void PulseConnection::onContextState(pa_context* /*context*/, void* self) {
  const auto* connection = static_cast<PulseConnection*>(self);
  connection->pulse_->pa_threaded_mainloop_signal(connection->loop_, 0);
}

bool PulseConnection::wait(pa_operation* operation) const {
  if (operation == nullptr) return false;
  while (pulse_->pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
         PA_CONTEXT_IS_GOOD(pulse_->pa_context_get_state(context_)) && waitInTime()) {
  }
  // Cancelled so that a late answer cannot call back into the caller's data, which may be gone by
  // then. A cancelled operation is not DONE, so the result is false.
  if (pulse_->pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
    pulse_->pa_operation_cancel(operation);
  const bool done = pulse_->pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pulse_->pa_operation_unref(operation);
  return done;
}

}  // namespace engine
