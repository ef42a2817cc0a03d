// The decoder's process-wide records, one of each, defined in decoder.cpp.
// The stages take the parts they read and write as parameters; only the
// front (decoder.cpp) hands these records to them, and the stage tests
// name them to drive a stage as the front would.
#pragma once

#include "decoder/bitstream.h"
#include "decoder/frame_sync.h"
#include "decoder/layer3_state.h"
#include "decoder/pcm_output.h"
#include "decoder/synthesis.h"

namespace decoder {

// The input file, the header store and the main-data ring.
extern Bitstream bitstream;
// The playback's frame search.
extern FrameSync frame_sync;
// What the Layer III stages keep from frame to frame and hand on.
extern Layer3State layer3;
// The synthesis input and the PCM block.
extern PcmOutput pcm_output;
// The synthesis filter bank's history.
extern SynthesisState synthesis;

}  // namespace decoder
