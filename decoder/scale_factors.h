// Layer III scale factors of ISO/IEC 11172-3 (with scfsi) and of ISO/IEC
// 13818-3 (partitions, intensity-stereo limits).
#pragma once

#include "decoder/bitstream.h"
#include "decoder/layer3_state.h"

namespace decoder {

// Reads the scale factors of (granule, channel) from the main-data ring of
// `in` into l3's scale factors (and, for the lower sampling frequencies,
// its intensity limits and the channel's preflag), as l3's header and side
// information describe them; returns part2, the number of bits they took.
int decode_scale_factors(Layer3State& l3, Bitstream& in, int granule, int channel);

}  // namespace decoder
