// The producer of a playback: the decode thread, its PCM writer and the
// two skips it serves for the wind requests.
#pragma once

#include <cstdint>

#include "decoder/frame_header.h"

namespace engine {

// Starts the decode thread of a playback whose device, buffers and pipe
// are open and whose play_state is 1.
void start_decode_thread();

// Sends the decoder's current granule into the pipe, waiting while the
// pipe is full; returns the bytes written (0 once a stop has begun).
int write_pcm_block();

// Skips `count` frames forward from the frame whose header was just read:
// their main data still enters the bit reservoir. Returns the frames
// skipped (fewer at the end of the file) or -1 on a read error; `header`
// becomes the frame landed on only when all `count` were skipped.
int skip_forward_frames(decoder::FrameHeader& header, int count);

// Steps `count` frames back, no further than the first frame of the
// stream. Returns the frames stepped back or -1 when no header is found
// there; `header` becomes the frame landed on.
int skip_back_frames(decoder::FrameHeader& header, int count);

}  // namespace engine
