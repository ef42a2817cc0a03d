// Test support for the engine's display tests: a host's device context
// read back through the engine's helpers, and MPEG audio with loud and
// silent passages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/zarnel.h"

namespace display_support {

// A picture of a device context's pixels.
struct Frame {
  int width = 0, height = 0;
  std::vector<ZarnelColour> pixels;

  ZarnelColour at(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
  // Pixels of `colour` in columns [left, right) and rows [top, bottom).
  int count(ZarnelColour colour, int left, int top, int right, int bottom) const;
  // Whether every pixel of the area has `colour`.
  bool all(ZarnelColour colour, int left, int top, int right, int bottom) const;
  // The topmost row of column x with `colour` in rows [top, bottom); bottom
  // when there is none.
  int top_of(ZarnelColour colour, int x, int top, int bottom) const;
  // The rightmost column with `colour` in rows [top, bottom); -1 when none.
  int right_of(ZarnelColour colour, int top, int bottom) const;
};

// A device context as a host holds it, released with the object.
class HostDC {
 public:
  HostDC(int32_t width, int32_t height);
  ~HostDC();
  HostDC(const HostDC&) = delete;
  HostDC& operator=(const HostDC&) = delete;
  ZarnelDC handle() const { return handle_; }
  Frame frame() const;

 private:
  ZarnelDC handle_;
  int32_t width_, height_;
};

// A stereo 44.1 kHz MP3 in `dir`: `silent_before` seconds of digital
// silence, `loud_seconds` of a tone near full scale, then `silent_seconds`
// of silence. "" without sox or lame.
std::string tone_then_silence(const std::string& dir, const std::string& name, double loud_seconds,
                              double silent_seconds, int frequency = 440, double silent_before = 0.0);

}  // namespace display_support
