// The real sound device: SDL's audio callback pulls the queued buffers.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/sdl_library.h"
#include "platform/shared_library.h"
#include "platform/wave_out_sink.h"

namespace platform {

namespace {

// While SDL looks for a device, ALSA prints its own account of every card
// it cannot find on standard error; the engine says in its own words when
// no device opens. ALSA's error handler is silenced for that time only.
class QuietAlsa {
 public:
  QuietAlsa() {
    if (set_handler() != nullptr) set_handler()(&ignore);
  }
  ~QuietAlsa() {
    if (set_handler() != nullptr) set_handler()(nullptr);  // ALSA's default again
  }
  QuietAlsa(const QuietAlsa&) = delete;
  QuietAlsa& operator=(const QuietAlsa&) = delete;

 private:
  using Handler = void (*)(const char* file, int line, const char* function, int error, const char* format,
                           ...);
  using SetHandler = int (*)(Handler);
  static void ignore(const char*, int, const char*, int, const char*, ...) {}
  static SetHandler set_handler() {
    static const SetHandler function = [] {
      static SharedLibrary alsa("libasound.so.2");
      SetHandler found = nullptr;
      return alsa.loaded() && alsa.resolve(found, "snd_lib_error_set_handler") ? found : nullptr;
    }();
    return function;
  }
};

// SDL's audio subsystem is started once and left running for the process;
// where it cannot start (no sound server answers, say), the next device
// tries again. Without the library there is no device, as on a machine
// without sound.
const SdlLibrary* sdl_audio() {
  static std::mutex mutex;
  static const SdlLibrary* ready = nullptr;
  std::lock_guard lock(mutex);
  if (ready == nullptr) {
    QuietAlsa quiet;
    const SdlLibrary* sdl = sdl_library();
    if (sdl && sdl->InitSubSystem(SDL_INIT_AUDIO) == 0) ready = sdl;
  }
  return ready;
}

// SDL's request size: the largest power of two within 50 ms of sound. A
// larger request rides out more of a busy machine before the sound server
// runs dry; a smaller one answers a pause or a stop sooner.
uint16_t frames_per_request(uint32_t rate) {
  return static_cast<uint16_t>(std::bit_floor(std::max<uint32_t>(rate / 20, 64)));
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
    wanted.samples = frames_per_request(format.samples_per_sec);
    wanted.callback = &SdlSink::fill;
    wanted.userdata = this;
    device_ = &device;
    rate_ = format.samples_per_sec;
    SDL_AudioSpec obtained{};
    // No allowed changes: SDL converts to whatever the hardware wants.
    {
      QuietAlsa quiet;
      id_ = sdl_->OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    }
    if (id_ == 0) return false;
    sdl_->PauseAudioDevice(id_, 0);
    return true;
  }

  void stop() override {
    if (id_ == 0) return;
    sdl_->CloseAudioDevice(id_);
    id_ = 0;
  }

  // SDL asks for the next buffer while the sound server still holds about
  // two thirds of the one before (so a PulseAudio server, measured at the
  // sink): unheard are the last pull's frames and two thirds of the pull
  // before, but for the time since the last. A buffer is reported heard at
  // the earliest a whole request after its last frame was taken, so that
  // the end of a stream never closes the device on sound still to come.
  int64_t unheard_frames() const override {
    using namespace std::chrono;
    const auto since =
        steady_clock::now() - steady_clock::time_point(steady_clock::duration(last_pull_at_.load()));
    const int64_t microseconds =
        std::clamp<int64_t>(duration_cast<std::chrono::microseconds>(since).count(), 0, 1'000'000);
    const int64_t held = last_frames_.load() + previous_frames_.load() * 2 / 3;
    return std::clamp<int64_t>(held - microseconds * rate_ / 1'000'000, 0, held);
  }

  // SDL stops a device whose sound server went away and calls it back no
  // more.
  bool lost() const override { return id_ != 0 && sdl_->GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED; }

  void took_frames(int64_t frames) override {
    previous_frames_.store(last_frames_.load());
    last_frames_.store(frames);
    last_pull_at_.store(std::chrono::steady_clock::now().time_since_epoch().count());
  }

 private:
  static void fill(void* userdata, Uint8* stream, int length) {
    auto* sink = static_cast<SdlSink*>(userdata);
    size_t got = sink->device_->pull(stream, static_cast<size_t>(length));
    std::memset(stream + got, 0, static_cast<size_t>(length) - got);
  }

  const SdlLibrary* sdl_ = nullptr;
  SDL_AudioDeviceID id_ = 0;
  WaveOut* device_ = nullptr;
  int64_t rate_ = 0;
  std::atomic<int64_t> last_pull_at_{0};
  std::atomic<int64_t> last_frames_{0};
  std::atomic<int64_t> previous_frames_{0};
};

}  // namespace

std::unique_ptr<WaveSink> make_sdl_sink() { return std::make_unique<SdlSink>(); }

}  // namespace platform
