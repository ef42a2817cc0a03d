// Layer III Huffman decoding of the spectral values of one granule and
// channel, through look-up tables built from the sorted code tables.
#pragma once

#include <cstdint>

#include "decoder/layer3_state.h"

namespace decoder {

// Reads big values and count1 quadruples up to the end of the granule's
// part2_3_length bits into layer3.quantized[channel] and sets
// layer3.nonzero_count[channel]. Returns 1, or 0 when the big values ran
// past the granule's bits (a damaged granule).
int decode_huffman(int granule, int channel, int part2);

}  // namespace decoder
