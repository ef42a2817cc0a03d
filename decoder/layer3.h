// Layer III frame decoding: side information, main data into the bit
// reservoir, then per granule the stages down to one PCM block.
#pragma once

#include "decoder/bitstream.h"
#include "decoder/frame_header.h"
#include "decoder/layer3_state.h"
#include "decoder/pcm_output.h"
#include "decoder/synthesis.h"

namespace decoder {

// Decodes the frame whose header (and CRC word) has just been read from
// in.file: its side information and main data through the bit reservoir
// (the ring of `in`) and the stages that keep their state in l3, into
// out's synthesis input, through `synthesis` into one PCM block a granule,
// each handed to `sink`.
// A damaged frame, one whose main data reaches back past what the
// reservoir received or was cut short by the end of the file, and granules
// whose codes overrun their bits come out as silence of their length;
// only at a playback start do frames that reach back too far give no PCM
// at all (Layer3State::resync_pending). Returns 0 in every case.
int decode_layer3_frame(const FrameHeader& header, bool damaged, Bitstream& in, Layer3State& l3,
                        PcmOutput& out, SynthesisState& synthesis, PcmSink& sink);

// Bytes of main data the frame carries after its header, CRC word and
// side information.
int layer3_main_data_bytes(const FrameHeader& header);

}  // namespace decoder
