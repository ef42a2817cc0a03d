// The spectrum display: a thread that runs a 220-point integer Fourier
// transform over blocks of the buffer the device is playing, smooths the
// bins over time and draws the lowest as seven narrow bars.
#include <array>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/display_state.h"
#include "engine/displays.h"
#include "engine/engine_state.h"
#include "engine/zarnel.h"

namespace engine {

namespace {

using namespace std::chrono_literals;

constexpr int32_t kBlockBytes = 220;
constexpr int32_t kFirstBin = 1;
constexpr int32_t kLastBin = 109;
constexpr int32_t kBars = 7;
constexpr int32_t kTableAmplitude = 16;
constexpr int32_t kFullLevel = 65535;
constexpr auto kStartPause = 200ms;
constexpr auto kBlockSleep = 38ms;

using Table = std::array<int32_t, kBlockBytes>;

// Half away from zero, as the tables were always rounded.
int32_t rounded(double value) { return static_cast<int32_t>(value > 0 ? value + 0.5 : value - 0.5); }

struct Tables {
  Table sine{}, cosine{};
  Tables() {
    for (int32_t a = 0; a < kBlockBytes; ++a) {
      float angle = static_cast<float>(a * 2.0 * M_PI / kBlockBytes);
      sine[a] = rounded(kTableAmplitude * std::sin(angle));
      cosine[a] = rounded(kTableAmplitude * std::cos(angle));
    }
  }
};

class SpectrumThread {
 public:
  explicit SpectrumThread(DisplayRectangle rectangle)
      : r_(std::move(rectangle)), drawing_(r_, platform::create_solid_brush(r_.colour)) {}
  void run();

 private:
  void analyse_block(int32_t start);
  void draw_bars();

  SpectrumRecord& spectrum_ = display_state.spectrum;
  DisplayRectangle r_;
  DisplayDrawing drawing_;
  Tables tables_;
  OutputBufferCopy buffer_{};
  std::array<int32_t, kBars> last_heights_{};
};

void SpectrumThread::analyse_block(int32_t start) {
  std::array<int32_t, kSpectrumBins> real{}, imaginary{};
  for (int32_t j = 0; j < kBlockBytes; ++j) {
    // Both bytes as signed: consecutive values overlap by a byte.
    int32_t high = static_cast<int8_t>(buffer_[start + j + 1]);
    int32_t low = static_cast<int8_t>(buffer_[start + j]);
    int32_t x = std::abs(high * 256 + low - 32767);
    for (int32_t k = kFirstBin; k <= kLastBin; ++k) {
      int32_t i = (k * j) % kBlockBytes;
      real[k] += x * tables_.cosine[i];
      imaginary[k] += x * tables_.sine[i];
    }
  }
  std::array<int32_t, kSpectrumBins>& levels = spectrum_.levels;
  for (int32_t k = kFirstBin; k <= kLastBin; ++k) {
    levels[k] = ((std::abs(real[k]) >> 7) + (std::abs(imaginary[k]) >> 7) + levels[k]) >> 1;
  }
}

void SpectrumThread::draw_bars() {
  const std::array<int32_t, kSpectrumBins>& levels = spectrum_.levels;
  int32_t bottom = r_.top + r_.height;
  for (int32_t n = 0; n < kBars; ++n) {
    int64_t pair = (static_cast<int64_t>(levels[n + 1]) + levels[n + 2]) >> 1;
    int32_t h = static_cast<int32_t>(pair * r_.height / kFullLevel);
    int32_t left = r_.left + 8 * n + 2;
    if (h > last_heights_[n]) {
      drawing_.bar(left, bottom - h, left + 4, bottom);
    } else {
      drawing_.black(left, r_.top, left + 3, bottom - h);
    }
    last_heights_[n] = h;
  }
}

void SpectrumThread::run() {
  std::this_thread::sleep_for(kStartPause);
  PlaybackResources& playback = engine_state.playback;
  while (wait_for_completed_buffer(spectrum_.stop)) {
    if (!take_playing_buffer(buffer_)) continue;
    // Only whole blocks are analysed: a block reads 221 bytes (each value
    // takes the next byte too), so the buffer's last 104 would need 117
    // more from beyond its end.
    bool stopped = false;
    for (int32_t start = 0; start + kBlockBytes + 1 <= kOutputBufferBytes; start += kBlockBytes) {
      std::this_thread::sleep_for(kBlockSleep);
      analyse_block(start);
      draw_bars();
      if (playback.buffer_done.load()) break;
      if (spectrum_.stop.load()) {
        stopped = true;
        break;
      }
    }
    if (stopped) break;
  }
}

}  // namespace

}  // namespace engine

extern "C" {

int32_t equalizer(ZarnelDC dc, int32_t left, int32_t top, int32_t width, int32_t height,
                  ZarnelColour colour) {
  using namespace engine;
  return start_display(display_state.spectrum, display_state.meter, dc, left, top, width, height, colour,
                       [](DisplayRectangle r) { SpectrumThread(std::move(r)).run(); });
}

int32_t eqstop(void) {
  using namespace engine;
  std::lock_guard lock(display_state.lifecycle_mutex);
  if (display_state.spectrum.running.load()) end_display(display_state.spectrum);
  return 0;
}

}  // extern "C"
