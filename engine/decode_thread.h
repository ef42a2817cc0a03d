// The producer of a playback: the decode thread and its PCM writer. The
// thread also serves the wind and seek requests by moving to the frame
// asked for through the stream map.
#pragma once

#include <cstdint>

#include "decoder/decoder.h"

namespace engine {

// Starts the decode thread of a playback whose device, buffers and pipe
// are open and which the transport has set running.
void start_decode_thread();

// Sends a block of the decoder's PCM into the pipe, the part the stream's
// trim keeps, waiting while the pipe is full; returns the bytes written (0
// once a stop has begun, or when a wind or seek makes the block unwanted).
int write_pcm_block(const decoder::PcmBlock& block);

// A wind or seek request waits to be served.
bool move_requested();

// A stop, a wind or a seek, or the device lost: a wait of the decode
// thread on the device gives up.
bool playback_interrupted();

}  // namespace engine
