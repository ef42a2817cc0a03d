// Layer III requantization with pre-emphasis, subblock gains and scale
// factor scaling, and joint-stereo processing (M/S and intensity, for both
// standards). Turns Layer3State::quantized into Layer3State::xr.
#pragma once

#include <cstdint>

#include "decoder/layer3_state.h"

namespace decoder {

// Fills the x^(4/3) table once at start-up.
void fill_power43_table();

float long_gain(int band, int global_gain, int scalefac_scale, int scale_factor, bool preemphasis);
float short_gain(int global_gain, int subblock_gain, int scalefac_scale, int scale_factor);
float dequantize_line(int32_t q, float gain);

// l3.quantized[channel] of (granule, channel) into l3.xr[channel], with
// the scale factors and side information of l3; sets the channel's
// subband limit.
void requantize_channel(Layer3State& l3, int granule, int channel);
// Both channels of a joint-stereo granule, M/S and intensity applied.
void requantize_joint_stereo(Layer3State& l3, int granule);
// Fills l3.stereo_bound, l3.subband_limit and l3.mixed_long_bound; returns
// the M/S flag.
int find_stereo_bounds(Layer3State& l3, int granule);

// Destination of each short-block line in subband order, per
// (rate_family, sampling_frequency).
const int16_t* short_reorder_row(int rate_family, int sampling_frequency);

}  // namespace decoder
