/*
 * Fits decoded PCM to the device's channel count and rate. Mono is duplicated to stereo, or stereo
 * averaged to mono. The rate is then matched by linear interpolation, which carries its fractional
 * position and last frame across calls. reset must run when the device changes. The result is
 * either the input or one of the adapter's own buffers, valid until the next call.
 */
#include "engine/pcm_adapter.h"

#include <cmath>

namespace engine {

void PcmAdapter::reset(int32_t device_rate, int32_t device_channels) {
  device_rate_ = device_rate;
  device_channels_ = device_channels;
  // Zero makes the next resampled call restart position_ on its first sample.
  input_rate_ = 0;
}

const int16_t* PcmAdapter::adapt(const int16_t* pcm, int32_t frames, int32_t channels, int32_t rate,
                                 int32_t& bytes) {
  const int32_t out_channels = device_channels_;
  bytes = frames * channels * 2;
  if (channels == out_channels && rate == device_rate_) return pcm;

  const int16_t* matched = pcm;
  if (channels != out_channels) {
    channels_matched_.resize(static_cast<size_t>(frames * out_channels));
    for (int32_t i = 0; i < frames; ++i) {
      if (out_channels == 2) {
        channels_matched_[2 * i] = channels_matched_[2 * i + 1] = pcm[i];
      } else {
        channels_matched_[i] = static_cast<int16_t>((pcm[2 * i] + pcm[2 * i + 1]) / 2);
      }
    }
    matched = channels_matched_.data();
  }
  bytes = frames * out_channels * 2;
  if (rate == device_rate_ || rate <= 0) return matched;

  if (rate != input_rate_) {
    // A new rate starts its interpolation afresh on its first sample.
    input_rate_ = rate;
    position_ = 0.0;
  }
  // For example, 48000 into 44100 gives a step of about 1.088, so 1152 frames yield roughly 1058
  // outputs.
  const double step = static_cast<double>(rate) / device_rate_;
  output_.clear();
  // Input sample -1 is the previous granule's last; output samples lie
  // between that and this granule's last.
  for (; position_ < frames - 1; position_ += step) {
    const auto base = static_cast<int32_t>(std::floor(position_));
    const double fraction = position_ - base;
    for (int32_t c = 0; c < out_channels; ++c) {
      const double left = base < 0 ? previous_[c] : matched[base * out_channels + c];
      const double right = matched[(base + 1) * out_channels + c];
      output_.push_back(static_cast<int16_t>(std::lround(left + (right - left) * fraction)));
    }
  }
  // Shifts the position to the next granule's frame numbering, so 1151.6 becomes -0.4 and
  // interpolates from previous_.
  position_ -= frames;
  for (int32_t c = 0; c < out_channels; ++c) previous_[c] = matched[(frames - 1) * out_channels + c];
  bytes = static_cast<int32_t>(output_.size() * 2);
  return output_.data();
}

}  // namespace engine
