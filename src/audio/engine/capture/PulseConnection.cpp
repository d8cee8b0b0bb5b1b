#include "PulseConnection.h"

#include <pulse/rtclock.h>

namespace engine {

PulseConnection::PulseConnection() {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Vellacor");
  if (context_ == nullptr) return;
  pa_context_set_state_callback(context_, &PulseConnection::onContextState, this);
  if (pa_threaded_mainloop_start(loop_) < 0) return;
  Lock lock(*this);
  restartDeadline();
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) {
      ready_ = true;
      return;
    }
    if (!PA_CONTEXT_IS_GOOD(state) || !waitInTime()) return;
  }
}

void PulseConnection::restartDeadline() {
  late_ = false;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  if (deadline_ != nullptr) api->time_free(deadline_);
  deadline_ = pa_context_rttime_new(context_, pa_rtclock_now() + kAnswerSeconds * PA_USEC_PER_SEC,
                                    &PulseConnection::onDeadline, this);
}

void PulseConnection::onDeadline(pa_mainloop_api* /*api*/, pa_time_event* /*event*/,
                                 const struct timeval* /*at*/, void* self) {
  auto* connection = static_cast<PulseConnection*>(self);
  connection->late_ = true;
  pa_threaded_mainloop_signal(connection->loop_, 0);
}

bool PulseConnection::waitInTime() const {
  if (late_) return false;
  pa_threaded_mainloop_wait(loop_);
  return !late_;
}

PulseConnection::~PulseConnection() {
  if (context_ != nullptr) {
    {
      Lock lock(*this);
      if (deadline_ != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(deadline_);
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
  }
  if (loop_ != nullptr) {
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
}

void PulseConnection::onContextState(pa_context* /*context*/, void* self) {
  pa_threaded_mainloop_signal(static_cast<PulseConnection*>(self)->loop_, 0);
}

bool PulseConnection::wait(pa_operation* operation) const {
  if (operation == nullptr) return false;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING &&
         PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) && waitInTime()) {
  }
  if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
  const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
  pa_operation_unref(operation);
  return done;
}

}  // namespace engine
