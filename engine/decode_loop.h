// The frame loop shared by the playback's decode thread and offline
// decoding: reset the decoder, then for each frame found hand it (after its
// CRC word) to its layer decoder.
#pragma once

#include <cstdint>

#include "decoder/frame_header.h"

namespace engine {

// Decoder state a new playback starts from: empty reservoir with a
// resynchronisation pending, cleared overlap and subband samples.
void reset_decoder_for_playback();

// Decodes the frame whose header was just found; counts it.
void decode_frame(const decoder::FrameHeader& header, int32_t frame_index);

}  // namespace engine
