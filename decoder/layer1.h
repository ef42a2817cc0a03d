// Layer I decoding: bit allocation, scale factors and the 12 samples of
// every subband of a frame, then the shared polyphase synthesis.
#pragma once

#include "decoder/bitstream.h"
#include "decoder/frame_header.h"
#include "decoder/pcm_output.h"
#include "decoder/synthesis.h"

namespace decoder {

// Decodes the frame whose header (and CRC word) has just been read from
// in.file into one PCM block of 384 sample frames: its bytes through the
// ring of `in` into out's synthesis input, through `synthesis` into
// out.pcm_buffer, and on to `sink`. A damaged frame, one cut short by
// the end of the file, and one whose codes ask for more bits than it
// holds or for a forbidden allocation come out as silence of the frame's
// length. Returns 0 in every case.
int decode_layer1_frame(const FrameHeader& header, bool damaged, Bitstream& in, PcmOutput& out,
                        SynthesisState& synthesis, PcmSink& sink);

}  // namespace decoder
