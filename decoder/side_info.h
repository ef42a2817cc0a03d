// Layer III side information: the record every later stage reads.
#pragma once

#include "decoder/bitstream.h"
#include "decoder/layer3_state.h"

namespace decoder {

// Side-information bytes after the header: 17 or 32 (id 1, one or two
// channels), 9 or 17 (id 0).
int side_info_length(const FrameHeader& header);

// Header, side information and CRC bytes of a Layer III frame: 21, 36, 13
// or 21, plus 2 with a CRC word: what a frame's main data leaves out.
int header_and_side_info_length(const FrameHeader& header);

// Loads the side information from in.file into in.header_bytes and parses
// it into side_info; the file then stands at the frame's main data.
void read_side_info(Bitstream& in, const FrameHeader& header, SideInfo& side_info);

}  // namespace decoder
