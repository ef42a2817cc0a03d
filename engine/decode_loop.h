// The frame step shared by the playback's decode thread and offline
// decoding: decode one frame with the caller's decoder, and tell the host
// of a failing layer decoder and of what the decoder has to say.
#pragma once

#include <cstdint>

#include "decoder/decoder.h"

namespace engine {

// Decodes frame `frame_number`, whose header the frame search of
// `stream_decoder` just took, into `sink`.
void decode_frame(decoder::Decoder& stream_decoder, const decoder::FrameHeader& header, int32_t frame_number,
                  decoder::PcmSink& sink);

}  // namespace engine
