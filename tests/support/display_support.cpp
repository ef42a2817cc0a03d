/*
 * Wraps an engine device context for tests and reads its pixels back into a Frame, whose scans
 * count, bound and locate colours in rectangular areas. HostDC creates the context when
 * constructed and releases it when destroyed, so handle() and frame() are usable only while the
 * object lives. tone_then_silence has sox synthesize a WAV and lame encode it beside it, returning
 * the MP3's path.
 */
#include "support/display_support.h"

#include "support/encoded_material.h"

namespace display_support {

HostDC::HostDC(int32_t width, int32_t height)
    : handle_(zarnel_dc_create(width, height)), width_(width), height_(height) {}

HostDC::~HostDC() { zarnel_dc_release(handle_); }

Frame HostDC::frame() const {
  Frame frame{width_, height_, {}};
  // The vector is first sized for the whole picture, then cut to the count zarnel_dc_read_pixels
  // returns, so a short read leaves fewer pixels than width times height.
  frame.pixels.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
  frame.pixels.resize(static_cast<size_t>(
      zarnel_dc_read_pixels(handle_, frame.pixels.data(), static_cast<int32_t>(frame.pixels.size()))));
  return frame;
}

// Rows and columns are half-open, so count(c, 0, 0, 4, 3) visits 12 pixels.
int Frame::count(ZarnelColour colour, int left, int top, int right, int bottom) const {
  int found = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) found += at(x, y) == colour;
  }
  return found;
}

bool Frame::all(ZarnelColour colour, int left, int top, int right, int bottom) const {
  // A 4 by 3 area is all one colour only when count finds 12; an area with zero width or height
  // gives 0 == 0 and so true.
  return count(colour, left, top, right, bottom) == (right - left) * (bottom - top);
}

int Frame::top_of(ZarnelColour colour, int x, int top, int bottom) const {
  for (int y = top; y < bottom; ++y) {
    if (at(x, y) == colour) return y;
  }
  return bottom;
}

int Frame::right_of(ZarnelColour colour, int top, int bottom) const {
  // Columns are scanned from the right and the first match returns, which makes it the rightmost
  // one; each column looks only at rows [top, bottom).
  for (int x = width - 1; x >= 0; --x) {
    for (int y = top; y < bottom; ++y) {
      if (at(x, y) == colour) return x;
    }
  }
  return -1;
}

std::string tone_then_silence(const std::string& dir, const std::string& name, double loud_seconds,
                              double silent_seconds, int frequency, double silent_before) {
  const std::string wav = dir + "/" + name + ".wav";
  const std::string mp3 = dir + "/" + name + ".mp3";
  // sox pads `silent_before` seconds before the tone and `silent_seconds` after it; the WAV stays
  // in `dir` beside the MP3, and a failure of either step gives "".
  const bool made =
      fixtures::synthesize(wav, 44100, 2,
                           {"synth", std::to_string(loud_seconds), "sine", std::to_string(frequency), "vol",
                            "0.9", "pad", std::to_string(silent_before), std::to_string(silent_seconds)}) &&
      fixtures::encode_wave({"lame", "-t", "--quiet", "-b", "128"}, wav, mp3);
  return made ? mp3 : "";
}

}  // namespace display_support
