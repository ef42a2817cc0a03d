// Layer III frame decoding: side information, main data into the bit
// reservoir, then per granule the stages down to one PCM block.
#pragma once

#include "decoder/frame_header.h"

namespace decoder {

// Decodes the frame whose header (and CRC word) has just been read.
// Returns 0 in every case.
int decode_layer3_frame(const FrameHeader& header, int frame_number);

}  // namespace decoder
