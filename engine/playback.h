// Playback control shared by the exports: stopping, closing the file,
// the stream's length and the device's played-sample count.
#pragma once

#include <cstdint>

#include "decoder/frame_header.h"

namespace engine {

// Stops a running playback and waits until its threads have ended;
// returns 0, or 1 while another stop is in progress.
int32_t stop_playback();

// Closes the open file; safe against an end-of-stream stop that rewinds it.
void close_file();

// Length of the open stream in samples: from a Xing or Info frame count
// when the first frame has one, else estimated from the file's length.
int64_t stream_length_samples(const decoder::FrameHeader& header);

// Samples the device has played since the playback started or was reset.
int64_t device_played_samples();

}  // namespace engine
