#include "decoder/pcm_fade.h"

#include <cmath>
#include <numbers>

#include "decoder/pcm_output.h"

namespace decoder {

namespace {

constexpr int kGranuleFrames = 576;

// Raised cosine: gain of sample frame i rising from 0 to 1 across a granule.
float rising_gain(int i) {
  return 0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * (static_cast<float>(i) + 0.5f) / kGranuleFrames);
}

void fade(bool rising) {
  const int channels = pcm_output.output_channels == 2 ? 2 : 1;
  for (int i = 0; i < kGranuleFrames; ++i) {
    const float gain = rising ? rising_gain(i) : rising_gain(kGranuleFrames - 1 - i);
    for (int c = 0; c < channels; ++c) {
      int16_t& sample = pcm_output.pcm_buffer[i * channels + c];
      sample = static_cast<int16_t>(static_cast<float>(sample) * gain);
    }
  }
}

}  // namespace

void fade_granule_out() { fade(false); }

void fade_granule_in() { fade(true); }

}  // namespace decoder
