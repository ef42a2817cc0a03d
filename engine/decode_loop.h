// The frame step shared by the playback's decode thread and offline
// decoding: decode one frame the stream map gave, report a failing layer
// decoder, count the frame.
#pragma once

#include <cstdint>

#include "decoder/decoder.h"

namespace engine {

// Decodes frame `frame_number`, whose header the frame search just took,
// into `sink`.
void decode_frame(const decoder::FrameHeader& header, int32_t frame_number, decoder::PcmSink& sink);

}  // namespace engine
