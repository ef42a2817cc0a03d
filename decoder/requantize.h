// Layer III requantization with pre-emphasis, subblock gains and scale
// factor scaling, and joint-stereo processing (M/S and intensity, for both
// standards). Turns layer3.quantized into layer3.xr.
#pragma once

#include <cstdint>

#include "decoder/layer3_state.h"

namespace decoder {

// Fills the x^(4/3) table once at start-up.
void fill_power43_table();

float long_gain(int band, int global_gain, int scalefac_scale, int scale_factor, bool preemphasis);
float short_gain(int global_gain, int subblock_gain, int scalefac_scale, int scale_factor);
float dequantize_line(int32_t q, float gain);

void requantize_channel(int granule, int channel);
void requantize_joint_stereo(int granule);
// Fills layer3.stereo_bound and layer3.subband_limit; returns the M/S flag.
int find_stereo_bounds(int granule);

// Destination of each short-block line in subband order, per
// (rate_family, sampling_frequency).
const int16_t* short_reorder_row(int rate_family, int sampling_frequency);

}  // namespace decoder
