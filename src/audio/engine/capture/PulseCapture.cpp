/*
 * Lists the sound server's sources and records from one of them, each on a connection opened for
 * that call. Listing asks for the default source first and the sources second, and its callbacks
 * gather both answers in one Listing. Recording gives a listed device back to open(), which
 * rebuilds the stream's format from its rate, channel count and channel map. From then on the
 * loop's thread runs onRead, which feeds the inbox, while lost() tells the owner whether the
 * stream or the server has gone.
 */
#include "PulseCapture.h"

#include <atomic>
#include <cstring>

#include "PulseConnection.h"

namespace engine {

namespace {

Speaker speakerAt(pa_channel_position_t position) {
  switch (position) {
    case PA_CHANNEL_POSITION_MONO:
    case PA_CHANNEL_POSITION_FRONT_CENTER: return Speaker::FrontCenter;
    case PA_CHANNEL_POSITION_FRONT_LEFT: return Speaker::FrontLeft;
    case PA_CHANNEL_POSITION_FRONT_RIGHT: return Speaker::FrontRight;
    case PA_CHANNEL_POSITION_LFE: return Speaker::LowFrequency;
    // Rear and side pairs fold into one surround pair, so a map holding both yields SurroundLeft
    // and SurroundRight twice each.
    case PA_CHANNEL_POSITION_REAR_LEFT:
    case PA_CHANNEL_POSITION_SIDE_LEFT: return Speaker::SurroundLeft;
    case PA_CHANNEL_POSITION_REAR_RIGHT:
    case PA_CHANNEL_POSITION_SIDE_RIGHT: return Speaker::SurroundRight;
    default: return Speaker::Other;
  }
}

CaptureDeviceInfo deviceOf(const PulseLibrary& pulse, const pa_source_info& source,
                           const std::string& defaultName) {
  CaptureDeviceInfo device;
  device.name = source.name != nullptr ? source.name : "";
  device.description = source.description != nullptr ? source.description : device.name;
  device.channels = source.sample_spec.channels;
  device.sampleRate = static_cast<int>(source.sample_spec.rate);
  for (int i = 0; i < source.channel_map.channels; ++i) {
    device.speakers.push_back(speakerAt(source.channel_map.map[i]));
  }
  char map[PA_CHANNEL_MAP_SNPRINT_MAX];
  // The text keeps apart the positions that speakerAt() folds together; open() parses it back into
  // a map.
  device.channelMap = pulse.pa_channel_map_snprint(map, sizeof map, &source.channel_map);
  device.monitor = source.monitor_of_sink != PA_INVALID_INDEX;
  // Holds only once onServerInfo has filled defaultName, so the server's answer must come before
  // the sources.
  device.defaultInput = device.name == defaultName;
  return device;
}

struct Listing {
  PulseConnection* connection = nullptr;
  std::string defaultName;
  std::vector<CaptureDeviceInfo> devices;
};

void onServerInfo(pa_context* /*context*/, const pa_server_info* info, void* user) {
  auto* listing = static_cast<Listing*>(user);
  const PulseLibrary& pulse = listing->connection->pulse();
  if (info != nullptr && info->default_source_name != nullptr) {
    listing->defaultName = info->default_source_name;
  }
  pulse.pa_threaded_mainloop_signal(listing->connection->loop(), 0);
}

void onSourceInfo(pa_context* /*context*/, const pa_source_info* info, int eol, void* user) {
  auto* listing = static_cast<Listing*>(user);
  const PulseLibrary& pulse = listing->connection->pulse();
  // Runs once per source with eol 0, then once more with eol nonzero and no source; only that last
  // call wakes the waiting thread.
  if (eol == 0 && info != nullptr)
    listing->devices.push_back(deviceOf(pulse, *info, listing->defaultName));
  if (eol != 0) pulse.pa_threaded_mainloop_signal(listing->connection->loop(), 0);
}

// A record stream on a connection of its own. The read callback copies what the server
// delivers into the inbox and nothing more; the state callbacks only set lost_.
class PulseStream final : public CaptureStream {
 public:
  PulseStream(CaptureInbox& inbox) : inbox_(inbox) {}
  ~PulseStream() override {
    // Null when open() stopped before making a stream; pulse() must not be used then, as libpulse
    // itself may not have loaded.
    if (stream_ == nullptr) return;
    const PulseLibrary& pulse = connection_.pulse();
    PulseConnection::Lock lock(connection_);
    // Both callbacks are detached under the lock, so neither runs during the disconnect or on this
    // object afterwards.
    pulse.pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pulse.pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pulse.pa_stream_disconnect(stream_);
    pulse.pa_stream_unref(stream_);
  }
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  bool open(const CaptureDeviceInfo& device) {
    if (!connection_.ready()) return false;
    const PulseLibrary& pulse = connection_.pulse();
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(device.sampleRate),
                        static_cast<std::uint8_t>(device.channels)};
    pa_channel_map map;
    // Text that does not parse, or that names another number of channels than the spec, gives way
    // to a default map of the right size, because libpulse refuses a stream whose map and spec
    // disagree.
    if (pulse.pa_channel_map_parse(&map, device.channelMap.c_str()) == nullptr ||
        map.channels != spec.channels) {
      pulse.pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    }
    frameBytes_ = pulse.pa_frame_size(&spec);
    PulseConnection::Lock lock(connection_);
    // Replaces the connection's own callback. This one signals the loop too, so waits keep
    // working, and also records a lost server.
    pulse.pa_context_set_state_callback(connection_.context(), &PulseStream::onContextState, this);
    stream_ = pulse.pa_stream_new(connection_.context(), "Vellacor live meter", &spec, &map);
    if (stream_ == nullptr) return false;
    pulse.pa_stream_set_state_callback(stream_, &PulseStream::onStreamState, this);
    pulse.pa_stream_set_read_callback(stream_, &PulseStream::onRead, this);
    // Fragments of 10 ms: the server hands audio over that often, so a value on screen
    // trails the sound by little more than the device's own latency.
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    // At 48000 Hz in stereo, 10 ms is 480 frames of 8 bytes, so 3840 bytes.
    attributes.fragsize = static_cast<std::uint32_t>(pulse.pa_usec_to_bytes(10000, &spec));
    // Without PA_STREAM_DONT_MOVE the server could move the stream to another source, and the
    // audio would no longer come from the chosen device.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pulse.pa_stream_connect_record(stream_, device.name.c_str(), &attributes, flags) < 0) {
      return false;
    }
    // The connection's deadline has been running since it was made; the stream gets the full time
    // of its own.
    connection_.restartDeadline();
    // A signal says only that something changed, so the state is read again after each one. The
    // lock is held from the connect onwards except while waiting, so no change slips by between
    // the check and the wait.
    for (;;) {
      const pa_stream_state_t state = pulse.pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) return true;
      if (!PA_STREAM_IS_GOOD(state) || !connection_.waitInTime()) return false;
    }
  }

  bool lost() const override { return lost_.load(std::memory_order_acquire); }

 private:
  static void onRead(pa_stream* stream, std::size_t /*bytes*/, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    const PulseLibrary& pulse = self->connection_.pulse();
    while (pulse.pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      // Zero bytes means an empty buffer, which must not be dropped; a hole has null data but a
      // nonzero size.
      if (pulse.pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      const std::size_t frames = bytes / self->frameBytes_;
      // A hole is audio the server had to drop: counted as lost, never passed as silence.
      if (data == nullptr) {
        self->inbox_.lose(frames);
      } else {
        self->inbox_.deliver(static_cast<const float*>(data), frames);
      }
      // Holes are dropped too: until then peek returns the same fragment again and the loop would
      // not advance.
      pulse.pa_stream_drop(stream);
    }
  }

  static void onStreamState(pa_stream* stream, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    const PulseLibrary& pulse = self->connection_.pulse();
    if (!PA_STREAM_IS_GOOD(pulse.pa_stream_get_state(stream))) {
      self->lost_.store(true, std::memory_order_release);
    }
    pulse.pa_threaded_mainloop_signal(self->connection_.loop(), 0);
  }

  static void onContextState(pa_context* context, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    const PulseLibrary& pulse = self->connection_.pulse();
    if (!PA_CONTEXT_IS_GOOD(pulse.pa_context_get_state(context))) {
      self->lost_.store(true, std::memory_order_release);
    }
    pulse.pa_threaded_mainloop_signal(self->connection_.loop(), 0);
  }

  CaptureInbox& inbox_;
  PulseConnection connection_;  // before stream_, which it outlives
  pa_stream* stream_ = nullptr;
  std::size_t frameBytes_ = 0;
  std::atomic<bool> lost_{false};
};

}  // namespace

std::optional<std::vector<CaptureDeviceInfo>> listPulseDevices() {
  PulseConnection connection;
  if (!connection.ready()) return std::nullopt;
  const PulseLibrary& pulse = connection.pulse();
  Listing listing;
  listing.connection = &connection;
  PulseConnection::Lock lock(connection);
  connection.restartDeadline();
  // Both requests share the deadline just restarted. The wait for the first must finish before the
  // second is sent, since deviceOf() compares each source with the default's name.
  if (!connection.wait(
          pulse.pa_context_get_server_info(connection.context(), &onServerInfo, &listing))) {
    return std::nullopt;
  }
  if (!connection.wait(
          pulse.pa_context_get_source_info_list(connection.context(), &onSourceInfo, &listing))) {
    return std::nullopt;
  }
  return std::move(listing.devices);
}

std::optional<CaptureDeviceInfo> findPulseDevice(const std::string& name, bool& reached) {
  const auto devices = listPulseDevices();
  reached = devices.has_value();
  if (!devices) return std::nullopt;
  for (const auto& device : *devices) {
    if (name.empty() ? device.defaultInput : device.name == name) return device;
  }
  return std::nullopt;
}

std::unique_ptr<CaptureStream> openPulseCapture(const CaptureDeviceInfo& device,
                                                CaptureInbox& inbox) {
  // The stream keeps a reference to inbox, so inbox must outlive it.
  auto stream = std::make_unique<PulseStream>(inbox);
  if (!stream->open(device)) return nullptr;
  return stream;
}

}  // namespace engine
