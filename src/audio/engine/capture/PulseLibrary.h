// libpulse, loaded the first time a capture asks for the sound server instead of when the
// program starts: a program that never captures (the analyser without --live, the window
// until its live meter is opened) starts without it and the libraries it brings (dbus,
// systemd's and its own common library: some 4 ms of every start). The functions are those
// of the library's own header, looked up by name.
//
// Threads: pulseLibrary() from any thread; the library is loaded once and never unloaded.
#pragma once

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

namespace engine {

// Every libpulse function the capture calls.
#define VELLACOR_PULSE_FUNCTIONS(X)  \
  X(pa_channel_map_init_extend)      \
  X(pa_channel_map_parse)            \
  X(pa_channel_map_snprint)          \
  X(pa_context_connect)              \
  X(pa_context_disconnect)           \
  X(pa_context_get_server_info)      \
  X(pa_context_get_source_info_list) \
  X(pa_context_get_state)            \
  X(pa_context_new)                  \
  X(pa_context_rttime_new)           \
  X(pa_context_set_state_callback)   \
  X(pa_context_unref)                \
  X(pa_frame_size)                   \
  X(pa_operation_cancel)             \
  X(pa_operation_get_state)          \
  X(pa_operation_unref)              \
  X(pa_rtclock_now)                  \
  X(pa_stream_connect_record)        \
  X(pa_stream_disconnect)            \
  X(pa_stream_drop)                  \
  X(pa_stream_get_state)             \
  X(pa_stream_new)                   \
  X(pa_stream_peek)                  \
  X(pa_stream_readable_size)         \
  X(pa_stream_set_read_callback)     \
  X(pa_stream_set_state_callback)    \
  X(pa_stream_unref)                 \
  X(pa_threaded_mainloop_free)       \
  X(pa_threaded_mainloop_get_api)    \
  X(pa_threaded_mainloop_lock)       \
  X(pa_threaded_mainloop_new)        \
  X(pa_threaded_mainloop_signal)     \
  X(pa_threaded_mainloop_start)      \
  X(pa_threaded_mainloop_stop)       \
  X(pa_threaded_mainloop_unlock)     \
  X(pa_threaded_mainloop_wait)       \
  X(pa_usec_to_bytes)

// The loaded library: each member is the function of the same name.
struct PulseLibrary {
#define VELLACOR_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
  VELLACOR_PULSE_FUNCTIONS(VELLACOR_PULSE_MEMBER)
#undef VELLACOR_PULSE_MEMBER
};

// The library, loaded on the first call; null when it is not installed or lacks a function,
// which the capture takes as a sound server that cannot be reached.
const PulseLibrary* pulseLibrary();

}  // namespace engine
