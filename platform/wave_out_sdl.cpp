// The real sound device: SDL's audio callback pulls the queued buffers.
#include <cstring>
#include <mutex>

#include "platform/sdl_library.h"
#include "platform/wave_out_sink.h"

namespace platform {

namespace {

// SDL's audio subsystem is started once and left running for the process.
// Without the library there is no device, as on a machine without sound.
const SdlLibrary* sdl_audio() {
  static std::once_flag once;
  static const SdlLibrary* ready = nullptr;
  std::call_once(once, [] {
    const SdlLibrary* sdl = sdl_library();
    if (sdl && sdl->InitSubSystem(SDL_INIT_AUDIO) == 0) ready = sdl;
  });
  return ready;
}

class SdlSink final : public WaveSink {
 public:
  ~SdlSink() override { stop(); }

  bool start(WaveOut& device) override {
    sdl_ = sdl_audio();
    if (sdl_ == nullptr) return false;
    const WaveFormat& format = device.format();
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(format.samples_per_sec);
    wanted.format = AUDIO_S16LSB;
    wanted.channels = static_cast<Uint8>(format.channels);
    wanted.samples = 1024;
    wanted.callback = &SdlSink::fill;
    wanted.userdata = &device;
    SDL_AudioSpec obtained{};
    // No allowed changes: SDL converts to whatever the hardware wants.
    id_ = sdl_->OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (id_ == 0) return false;
    sdl_->PauseAudioDevice(id_, 0);
    return true;
  }

  void stop() override {
    if (id_ == 0) return;
    sdl_->CloseAudioDevice(id_);
    id_ = 0;
  }

 private:
  static void fill(void* userdata, Uint8* stream, int length) {
    auto* device = static_cast<WaveOut*>(userdata);
    size_t got = device->pull(stream, static_cast<size_t>(length));
    std::memset(stream + got, 0, static_cast<size_t>(length) - got);
  }

  const SdlLibrary* sdl_ = nullptr;
  SDL_AudioDeviceID id_ = 0;
};

}  // namespace

std::unique_ptr<WaveSink> make_sdl_sink() { return std::make_unique<SdlSink>(); }

}  // namespace platform
