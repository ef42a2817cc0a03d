// Layer III Huffman decoding of the spectral values of one granule and
// channel, through look-up tables built from the sorted code tables.
#pragma once

#include <cstdint>

#include "decoder/bitstream.h"
#include "decoder/layer3_state.h"

namespace decoder {

// Reads big values and count1 quadruples from the main-data ring of `in`,
// up to the end of the granule's part2_3_length bits (part2 of them taken
// by the scale factors), into l3.quantized[channel] and sets
// l3.nonzero_count[channel]; l3's side information and band ends say how.
// Returns 1, or 0 when the big values ran past the granule's bits (a
// damaged granule).
int decode_huffman(Layer3State& l3, Bitstream& in, int granule, int channel, int part2);

}  // namespace decoder
