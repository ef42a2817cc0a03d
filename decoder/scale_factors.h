// Layer III scale factors of ISO/IEC 11172-3 (with scfsi) and of ISO/IEC
// 13818-3 (partitions, intensity-stereo limits).
#pragma once

#include "decoder/layer3_state.h"

namespace decoder {

// Reads the scale factors of (granule, channel) from the main-data ring
// into layer3; returns part2, the number of bits they took.
int decode_scale_factors(int granule, int channel);

}  // namespace decoder
