// The decoder as the engine drives it: set the input and the PCM writer,
// reset for a playback, take frames through the frame search and decode
// them, or only feed their main data to the bit reservoir before a jump's
// target. The stages behind it keep their state in process-wide records
// (bitstream, frame_sync, layer3, pcm_output); nothing else writes them.
#pragma once

#include <cstdint>

#include "decoder/frame_header.h"
#include "decoder/frame_sync.h"

namespace platform {
class File;
}

namespace decoder {

// The decoder's start-up routine; run once, from the first initmp3.
void init_decoder_tables();

// The file the frame search and the stages read; nullptr for none.
void set_input(platform::File* file);
platform::File* input();

// Where each granule's PCM goes (the engine's pipe or a file).
void set_pcm_writer(int (*writer)());

// The state a playback starts from: empty reservoir, cleared overlap,
// subband samples and synthesis history, no output channels yet.
void reset_for_playback();

// The bit reservoir holds nothing the next frame may refer back to: after
// a jump in the file, or bytes passed over by the frame search.
void request_resync();

// Decodes the frame next_frame just took (the file stands after its
// header): its CRC word is skipped, a damaged frame comes out as silence
// of its length. Returns the layer decoder's result (0).
int decode_frame(const FrameHeader& header);

// Decodes the frame as decode_frame does but hands no PCM on: decoding
// the frames before a jump's target brings the reservoir, the overlap and
// the synthesis history to where playing them would have.
void decode_frame_unheard(const FrameHeader& header);

// Main data bytes a frame adds to the Layer III bit reservoir (0 for
// Layer II), and the most a frame of its kind may reach back for.
int32_t main_data_bytes(const FrameHeader& header);
int32_t max_main_data_begin(const FrameHeader& header);

}  // namespace decoder
