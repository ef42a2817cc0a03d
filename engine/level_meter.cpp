// The two-bar level meter: a thread that measures the PCM of the buffer the
// device is playing in short windows and draws striped bars, and paces the
// karaoke lyrics.
#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/display_state.h"
#include "engine/displays.h"
#include "engine/engine_state.h"
#include "engine/karaoke.h"
#include "engine/zarnel.h"

namespace engine {

namespace {

using namespace std::chrono_literals;

constexpr int32_t kWindowStep = 880;
constexpr int32_t kSampleStep = 64;
constexpr int32_t kSamplesPerWindow = 14;
// The nominal samples of a window, 880 / 64.
constexpr double kWindowDivisor = 13.75;
// A quietness above every measured one: a paused or stopped playback
// draws empty bars.
constexpr int32_t kQuietCeiling = 35000;
constexpr int32_t kQuietScale = 32767;
constexpr auto kWindowSleep = 5ms;

// Rows from the top: two of colour (zero bits), two black (one bits).
constexpr uint8_t kStripeBits[16] = {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};

int32_t quietness(const OutputBufferCopy& buffer, int32_t p) {
  int32_t value = buffer[p + 1] * 256 + buffer[p] - kQuietScale;
  return value < 0 ? -value : value;
}

// The stripes paint zero bits in the meter's colour, one bits in black.
platform::Brush* stripe_brush(const DisplayRectangle& r, const platform::Bitmap* stripes) {
  r.dc->set_background_colour(platform::kBlack);
  r.dc->set_text_colour(r.colour);
  return platform::create_pattern_brush(stripes);
}

class MeterThread {
 public:
  explicit MeterThread(DisplayRectangle rectangle)
      : r_(std::move(rectangle)),
        stripes_(platform::create_bitmap(8, 8, kStripeBits)),
        drawing_(r_, stripe_brush(r_, stripes_)),
        scale_(r_.height / 2) {}
  ~MeterThread() { platform::delete_object(stripes_); }
  MeterThread(const MeterThread&) = delete;
  MeterThread& operator=(const MeterThread&) = delete;
  void run();

 private:
  // Measures one window; false when a newer buffer or the stop ends it.
  bool measure_window(int32_t start);
  void draw_bars();
  void draw_bar(int32_t left, int32_t right, int32_t& last, int32_t bar);

  MeterRecord& meter_ = display_state.meter;
  DisplayRectangle r_;
  platform::Bitmap* stripes_;
  DisplayDrawing drawing_;
  OutputBufferCopy buffer_{};
  bool have_buffer_ = false;
  int32_t max_left_ = 0, max_right_ = 0;
  int32_t scale_;
};

bool MeterThread::measure_window(int32_t start) {
  if (display_state.karaoke.active.load()) karaoke_tick();
  std::this_thread::sleep_for(kWindowSleep);
  PlaybackResources& playback = engine_state.playback;
  if (have_buffer_) {
    int32_t sum_left = 0, sum_right = 0, inside = 0;
    for (int32_t n = 0; n < kSamplesPerWindow; ++n) {
      int32_t p = start + n * kSampleStep;
      // The last window of a buffer reaches past its end: it counts only
      // the samples inside, scaled to a whole window.
      if (p + 3 >= kOutputBufferBytes) break;
      ++inside;
      if (playback.buffer_done.load()) continue;
      sum_left += quietness(buffer_, p);
      sum_right += quietness(buffer_, p + 2);
    }
    double divisor = kWindowDivisor * inside / kSamplesPerWindow;
    max_left_ = std::max(max_left_, static_cast<int32_t>(sum_left / divisor));
    max_right_ = std::max(max_right_, static_cast<int32_t>(sum_right / divisor));
  }
  if (playback.buffer_done.load() || meter_.stop.load()) return false;
  // Without a buffer to read (between playbacks) the meter draws nothing.
  if (!have_buffer_) return true;
  if (engine_state.transport.paused() || engine_state.transport.stopped()) {
    max_left_ = max_right_ = kQuietCeiling;
  }
  if (meter_.window_counter == 2) {
    draw_bars();
    max_left_ = max_right_ = 0;
    meter_.window_counter = 0;
  }
  ++meter_.window_counter;
  return true;
}

void MeterThread::draw_bar(int32_t left, int32_t right, int32_t& last, int32_t bar) {
  int32_t bottom = r_.top + r_.height;
  if (last > bar) {
    drawing_.black(left, bottom - last, right, bottom - bar);
  } else {
    drawing_.bar(left, bottom - bar, right, bottom);
  }
  last = bar;
}

void MeterThread::draw_bars() {
  int64_t height = r_.height;
  int32_t level_left = static_cast<int32_t>((kQuietCeiling - max_left_) * height / kQuietScale);
  int32_t level_right = static_cast<int32_t>((kQuietCeiling - max_right_) * height / kQuietScale);
  if (scale_ < level_left) scale_ = level_left;
  if (scale_ < level_right) scale_ = level_right;
  // Half the running maximum is the divisor, so a bar may reach twice the
  // meter's height. A meter too small to scale draws nothing.
  auto bar_of = [&](int32_t level) {
    if (scale_ <= 0) return 0;
    return static_cast<int32_t>(static_cast<double>(level) * static_cast<double>(height) / (scale_ / 2.0));
  };
  draw_bar(r_.left + 5, r_.left + 20, meter_.last_left, bar_of(level_left));
  draw_bar(r_.left + r_.width - 20, r_.left + r_.width - 5, meter_.last_right, bar_of(level_right));
}

void MeterThread::run() {
  while (wait_for_completed_buffer(meter_.stop)) {
    have_buffer_ = take_playing_buffer(buffer_);
    bool stopped = false;
    for (int32_t start = 0; start < kOutputBufferBytes; start += kWindowStep) {
      if (!measure_window(start)) {
        stopped = meter_.stop.load() != 0;
        break;
      }
    }
    if (stopped || meter_.stop.load()) break;
  }
}

}  // namespace

}  // namespace engine

extern "C" {

int32_t volumemeter(ZarnelDC dc, int32_t left, int32_t top, int32_t width, int32_t height,
                    ZarnelColour colour) {
  using namespace engine;
  return start_display(display_state.meter, display_state.spectrum, dc, left, top, width, height, colour,
                       [](DisplayRectangle r) { MeterThread(std::move(r)).run(); });
}

int32_t vmstop(void) {
  using namespace engine;
  std::lock_guard lock(display_state.lifecycle_mutex);
  if (!display_state.meter.running.load()) return 0;
  end_display(display_state.meter);
  // The area is left blank, outlined in black, and the context with the
  // pen and brush it had before the meter.
  DisplayRectangle& r = display_state.rectangle;
  platform::DeviceContext& dc = *r.dc;
  platform::Pen* pen = platform::create_pen(1, platform::kBlack);
  platform::Brush* brush = platform::create_solid_brush(platform::kBlack);
  platform::Pen* previous_pen = dc.select(pen);
  platform::Brush* previous_brush = dc.select(brush);
  dc.rectangle(r.left, r.top, r.left + r.width, r.top + r.height);
  dc.select(previous_brush);
  dc.select(previous_pen);
  platform::delete_object(pen);
  platform::delete_object(brush);
  display_state.meter.running.store(0);
  return 0;
}

}  // extern "C"
