// The device-context helpers offered to hosts.
#include <algorithm>

#include "engine/zarnel.h"
#include "platform/device_context.h"

extern "C" {

ZarnelDC zarnel_dc_create(int32_t width, int32_t height) {
  return platform::create_device_context(width, height);
}

// Copies at most `capacity` of the context's pixels and returns how many it copied. For example, a
// capacity of 10 with 4 pixels copies 4. An unknown handle, a null buffer or a capacity of zero or
// less copies nothing.
int32_t zarnel_dc_read_pixels(ZarnelDC dc, ZarnelColour* pixels, int32_t capacity) {
  auto context = platform::device_context(dc);
  if (!context || pixels == nullptr || capacity <= 0) return 0;
  std::vector<platform::ColourRef> all = context->pixels();
  int32_t count = std::min(capacity, static_cast<int32_t>(all.size()));
  std::copy_n(all.begin(), count, pixels);
  return count;
}

ZarnelColour zarnel_dc_set_background_colour(ZarnelDC dc, ZarnelColour colour) {
  auto context = platform::device_context(dc);
  return context ? context->set_background_colour(colour) : 0;
}

int32_t zarnel_dc_set_background_mode(ZarnelDC dc, int32_t mode) {
  auto context = platform::device_context(dc);
  // Only modes 1 and 2 reach the context. Any other mode, or an unknown handle, returns 0.
  if (!context || (mode != 1 && mode != 2)) return 0;
  return static_cast<int32_t>(context->set_background_mode(static_cast<platform::BackgroundMode>(mode)));
}

// Returns 1 when the handle was released, else 0.
int32_t zarnel_dc_release(ZarnelDC dc) { return platform::release_device_context(dc) ? 1 : 0; }

}  // extern "C"
