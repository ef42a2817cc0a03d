// What the meter and the spectrum share: the output buffer they read, the
// wait for the device's next completion, and the hook the stop paths call.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/display_state.h"
#include "engine/playback_resources.h"
#include "engine/zarnel.h"

namespace engine {

using OutputBufferCopy = std::array<uint8_t, kOutputBufferBytes>;

// volumemeter and equalizer: unless `own` runs (1) or `other` does (0: the
// two share their rectangle and completions), keeps the rectangle, clears
// `own.stop`, raises `own.running` and runs `body` on the display thread,
// which then clears `own.running` and `own.stop`. 1 once the thread started.
int32_t start_display(DisplayFlags& own, const DisplayFlags& other, ZarnelDC dc, int32_t left, int32_t top,
                      int32_t width, int32_t height, ZarnelColour colour,
                      void (*body)(DisplayRectangle rectangle));

// vmstop and eqstop, with lifecycle_mutex held and `own` running: raises
// `own.stop`, wakes the thread's wait for a buffer, waits until the thread
// clears `own.stop` and joins it.
void end_display(DisplayFlags& own);

// The drawing objects of a meter or spectrum thread: a 1-pixel black pen,
// the display's bar brush and a black brush. Made, the drawing paints the
// rectangle black; gone, it gives the context back the pen and brush it had
// before and deletes its own.
class DisplayDrawing {
 public:
  DisplayDrawing(const DisplayRectangle& rectangle, platform::Brush* bar_brush);
  ~DisplayDrawing();
  DisplayDrawing(const DisplayDrawing&) = delete;
  DisplayDrawing& operator=(const DisplayDrawing&) = delete;

  // Rectangles outlined by the black pen, filled by the bar brush or black.
  void bar(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void black(int32_t left, int32_t top, int32_t right, int32_t bottom);

 private:
  platform::DeviceContext& dc_;
  platform::Pen* pen_;
  platform::Pen* previous_pen_;
  platform::Brush* bar_brush_;
  platform::Brush* black_brush_;
  platform::Brush* previous_brush_;
};

// Waits until the device has completed a buffer; false when `stop` is
// raised first (end_display wakes the wait).
bool wait_for_completed_buffer(const std::atomic<int32_t>& stop);

// Wakes the displays waiting for a completed buffer.
void wake_displays();

// Takes the buffer the device is now playing, clears buffer_done and copies
// the buffer. False when there is nothing to read: no playback, a stop
// under way (its buffers are about to be freed), or the output thread
// still filling that buffer.
bool take_playing_buffer(OutputBufferCopy& out);

// Run by both stop paths before the device and buffers are released: ends
// the karaoke display and the level meter, and waits until no display is
// reading an output buffer. The spectrum keeps running.
void stop_displays_for_stop();

}  // namespace engine
