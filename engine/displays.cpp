/*
 * Runs the meter or the spectrum on a single display thread over a shared rectangle, and hands a
 * display a copy of the buffer the device is playing. start_display records the rectangle, joins
 * the thread that ran before and launches the body. end_display raises stop, wakes the buffer
 * wait, blocks until the thread clears stop, then joins it. take_playing_buffer copies under
 * buffer_gate, so a stop that takes the same gate waits out any copy still in progress before the
 * buffers are freed.
 */
#include "engine/displays.h"

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/display_state.h"
#include "engine/engine_state.h"
#include "engine/karaoke.h"
#include "engine/zarnel.h"
#include "platform/thread_name.h"

namespace engine {

DisplayState display_state;

int32_t start_display(DisplayFlags& own, const DisplayFlags& other, ZarnelDC dc, int32_t left, int32_t top,
                      int32_t width, int32_t height, ZarnelColour colour,
                      void (*body)(DisplayRectangle rectangle)) {
  std::lock_guard lock(display_state.lifecycle_mutex);
  if (own.running.load()) return 1;
  if (other.running.load()) return 0;
  auto context = platform::device_context(dc);
  if (!context) return 0;
  // Only the low 24 bits of the colour are kept: 0x12AABBCC becomes 0xAABBCC.
  display_state.rectangle = {std::move(context), left, top, width, height, colour & 0xFFFFFF};
  // The display that ran before has ended (end_display saw it clear its
  // flags) and may still be returning: joined, not waited for by a pause.
  if (display_state.display_thread.joinable()) display_state.display_thread.join();
  // Both flags are set before the thread exists, so the body never sees a stop left from an
  // earlier run.
  own.stop.store(0);
  own.running.store(1);
  try {
    // The rectangle goes to the thread by value. The thread then holds its own shared_ptr to the
    // context, even if display_state.rectangle is replaced later.
    display_state.display_thread = std::thread(
        [body, &own](DisplayRectangle rectangle) {
          platform::name_this_thread("zarnel-display");
          body(std::move(rectangle));
          // Clearing `stop` last releases the export waiting in end_display.
          own.running.store(0);
          own.stop.store(0);
          own.stop.notify_all();
        },
        display_state.rectangle);
  } catch (const std::system_error&) {
    // When no thread could be created, running is lowered again so the next start is not refused.
    own.running.store(0);
    return 0;
  }
  return 1;
}

void end_display(DisplayFlags& own) {
  own.stop.store(1);
  wake_displays();
  while (own.stop.load() != 0) own.stop.wait(1);
  if (display_state.display_thread.joinable()) display_state.display_thread.join();
}

void wake_displays() {
  { std::lock_guard lock(display_state.wake_mutex); }
  display_state.wake.notify_all();
}

DisplayDrawing::DisplayDrawing(const DisplayRectangle& r, platform::Brush* bar_brush)
    : dc_(*r.dc),
      pen_(platform::create_pen(1, platform::kBlack)),
      previous_pen_(dc_.select(pen_)),
      bar_brush_(bar_brush),
      black_brush_(platform::create_solid_brush(platform::kBlack)),
      previous_brush_(dc_.select(bar_brush_)) {
  black(r.left, r.top, r.left + r.width, r.top + r.height);
}

// The previous brush and pen are selected back before the objects are deleted, so the context
// never keeps a deleted object selected.
DisplayDrawing::~DisplayDrawing() {
  dc_.select(previous_brush_);
  platform::delete_object(bar_brush_);
  platform::delete_object(black_brush_);
  dc_.select(previous_pen_);
  platform::delete_object(pen_);
}

void DisplayDrawing::bar(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  dc_.select(bar_brush_);
  dc_.rectangle(left, top, right, bottom);
}

void DisplayDrawing::black(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  dc_.select(black_brush_);
  dc_.rectangle(left, top, right, bottom);
}

bool wait_for_completed_buffer(const std::atomic<int32_t>& stop) {
  std::unique_lock lock(display_state.wake_mutex);
  display_state.wake.wait(
      lock, [&stop] { return engine_state.playback.buffer_done.load() != 0 || stop.load() != 0; });
  // A raised stop gives false even when a buffer completed at the same time.
  return stop.load() == 0;
}

bool take_playing_buffer(OutputBufferCopy& out) {
  PlaybackResources& playback = engine_state.playback;
  int32_t index = playback.completed_buffer.load();
  // buffer_done is cleared before the copy, so a completion during the copy wakes the next wait.
  playback.buffer_done.store(0);
  // A stop sets `stopping` before it passes the gate, and a playback's
  // buffers exist before play_state becomes 1.
  std::lock_guard gate(display_state.buffer_gate);
  if (engine_state.transport.stopping() || !engine_state.transport.running()) return false;
  std::lock_guard buffers(playback.buffer_mutex);
  if (!playback.buffer_block || playback.filling_buffer == index) return false;
  std::memcpy(out.data(), playback.buffer_block->data[index].data(), out.size());
  return true;
}

void stop_displays_for_stop() {
  karaoke_teardown();
  vmstop();
  // The gate is taken and released at once; it only waits for a copy in progress to finish.
  std::lock_guard gate(display_state.buffer_gate);
}

}  // namespace engine
