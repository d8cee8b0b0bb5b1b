// The default output device through SDL2 audio.
#include <SDL.h>

#include "Output.h"

namespace engine {

namespace {

constexpr int kDeviceBlockFrames = 1024;  // about 21 ms at 48000 Hz

class DeviceOutput final : public Device {
 public:
  DeviceOutput(RenderFunction render) : render_(std::move(render)) {}
  ~DeviceOutput() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    // The last user quits SDL's audio, so the next open connects to the sound server
    // afresh: after the server restarts, the old connection is of no use.
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool open(int rate) {
    // The program keeps its own signal handling: SDL would swallow SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    initialised_ = true;
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = kDeviceBlockFrames;
    wanted.callback = &DeviceOutput::callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the device really takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) return false;
    bufferedFrames_ = obtained.samples;
    return true;
  }

  void start() override { SDL_PauseAudioDevice(device_, 0); }
  // SDL marks a device it has lost (removed, or failing to take sound) as stopped.
  bool lost() const override { return SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }
  int bufferedFrames() const override { return bufferedFrames_; }

 private:
  static void callback(void* self, Uint8* stream, int bytes) {
    static_cast<DeviceOutput*>(self)->render_(reinterpret_cast<float*>(stream),
                                              bytes / static_cast<int>(2 * sizeof(float)));
  }

  RenderFunction render_;
  bool initialised_ = false;
  SDL_AudioDeviceID device_ = 0;
  int bufferedFrames_ = kDeviceBlockFrames;
};

}  // namespace

std::unique_ptr<Device> openDevice(int rate, RenderFunction render) {
  auto output = std::make_unique<DeviceOutput>(std::move(render));
  if (!output->open(rate)) return nullptr;
  return output;
}

}  // namespace engine
