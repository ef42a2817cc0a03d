// DisplayState: the process-wide record of the three displays. The level
// meter and the spectrum share the rectangle they draw into and never run
// together; the karaoke lyrics draw into a context of their own and are
// paced by the meter thread. Its locks keep the engine's lock order
// (engine/transport.h).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device_context.h"

namespace engine {

// The rectangle of the meter or the spectrum and its colour.
struct DisplayRectangle {
  std::shared_ptr<platform::DeviceContext> dc;
  int32_t left = 0, top = 0, width = 0, height = 0;
  platform::ColourRef colour = platform::kBlack;
};

// Set by the export that starts a display thread; `stop` is raised by the
// export that ends it and cleared by the thread as it ends.
struct DisplayFlags {
  std::atomic<int32_t> running{0};
  std::atomic<int32_t> stop{0};
};

struct MeterRecord : DisplayFlags {
  // Carried over from one meter thread to the next; only the running
  // thread touches them.
  int32_t window_counter = 0;
  int32_t last_left = 0, last_right = 0;
};

constexpr int32_t kSpectrumBins = 110;

struct SpectrumRecord : DisplayFlags {
  // Smoothed bin magnitudes, carried over between buffers, threads and
  // playbacks; only the running thread touches them.
  std::array<int32_t, kSpectrumBins> levels{};
};

constexpr int32_t kSyllableTextChars = 20;
constexpr size_t kLyricLineChars = 63;

struct Syllable {
  uint32_t time = 0;  // in samples from the start of the stream
  std::string text;   // at most kSyllableTextChars characters
};

// Everything below `active` is guarded by `mutex`: the meter thread's tick,
// reaffiche_kok and init_kok on the host's thread, and the teardown on
// whichever thread stops the playback.
struct KaraokeRecord {
  std::atomic<int32_t> active{0};
  std::mutex mutex;
  std::vector<Syllable> syllables;
  std::shared_ptr<platform::DeviceContext> dc;
  int32_t width = 0, height = 0;
  platform::ColourRef background_colour = 0, text_colour = 0, highlight_colour = 0;
  platform::Font* font = nullptr;
  platform::Font* previous_font = nullptr;
  platform::Brush* background_brush = nullptr;
  platform::Brush* previous_brush = nullptr;
  int32_t line_height = 0;
  size_t build_cursor = 0;
  size_t timing_cursor = 0;
  bool line_started = false;
  bool line_done = false;
  std::string previous_line, current_line, next_line, highlight_text;
};

struct DisplayState {
  DisplayState() = default;
  DisplayState(const DisplayState&) = delete;
  DisplayState& operator=(const DisplayState&) = delete;
  // A host that exits with a display running must not abort in here.
  ~DisplayState() {
    if (display_thread.joinable()) display_thread.detach();
  }

  // Starting and stopping the meter or the spectrum: the host and a stop
  // at the end of the stream may both stop the meter.
  std::mutex lifecycle_mutex;
  DisplayRectangle rectangle;  // guarded by lifecycle_mutex
  std::thread display_thread;  // the meter's or the spectrum's
  MeterRecord meter;
  SpectrumRecord spectrum;

  // Held while a display copies an output buffer and, as a barrier, by a
  // stop before it releases the buffers.
  std::mutex buffer_gate;

  // Wakes a display waiting for the next completed buffer: each
  // completion, and the export that ends the display.
  std::mutex wake_mutex;
  std::condition_variable wake;

  KaraokeRecord karaoke;
};

extern DisplayState display_state;

}  // namespace engine
