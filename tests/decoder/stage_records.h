// The records the stage tests drive the stages through, as the decoder's
// front hands them on: those of one Decoder the test program keeps, under
// the names the front gives them.
#pragma once

#include "decoder/decoder.h"

namespace decoder {

inline Decoder& stage_test_decoder() {
  static Decoder* const kept = new Decoder;
  return *kept;
}

inline Bitstream& bitstream = stage_test_decoder().bitstream;
inline FrameSync& frame_sync = stage_test_decoder().frame_sync;
inline Layer3State& layer3 = stage_test_decoder().layer3;
inline PcmOutput& pcm_output = stage_test_decoder().pcm_output;
inline SynthesisState& synthesis = stage_test_decoder().synthesis;

}  // namespace decoder
