/*
 * Scales the current block of out.pcm_buffer by a raised-cosine ramp, rising or falling, to soften
 * where muting starts or ends; fade_at_muting_edge picks the direction from out.muting before the
 * caller updates it.
 */
#include "decoder/pcm_fade.h"

#include <cmath>
#include <numbers>

namespace decoder {

namespace {

// Raised cosine: gain of sample frame i rising from 0 to 1 across a block
// of `frames`.
float rising_gain(int i, int frames) {
  // Sampling at i + 0.5 keeps every gain strictly between 0 and 1: with 4 frames, frame 0 gets
  // about 0.038.
  return 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * (static_cast<float>(i) + 0.5f) /
                                static_cast<float>(frames));
}

void fade(PcmOutput& out, bool rising) {
  const int channels = out.output_channels == 2 ? 2 : 1;
  const int frames = out.block_frames;
  for (int i = 0; i < frames; ++i) {
    const float gain = rising ? rising_gain(i, frames) : rising_gain(frames - 1 - i, frames);
    for (int c = 0; c < channels; ++c) {
      int16_t& sample = out.pcm_buffer[i * channels + c];
      // Gain stays within 0..1, so the product fits int16; the cast truncates toward zero.
      sample = static_cast<int16_t>(static_cast<float>(sample) * gain);
    }
  }
}

}  // namespace

void fade_granule_out(PcmOutput& out) { fade(out, false); }

void fade_granule_in(PcmOutput& out) { fade(out, true); }

void fade_at_muting_edge(PcmOutput& out, bool readable) {
  if (!readable && out.muting == Muting::Audible) fade_granule_out(out);
  if (readable && out.muting != Muting::Audible) fade_granule_in(out);
}

}  // namespace decoder
