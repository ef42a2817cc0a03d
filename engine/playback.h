// Starting and stopping playbacks, shared by the exports: the two stop
// paths, closing the file, the stream's length and the device's
// played-sample count.
#pragma once

#include <cstdint>

#include "decoder/frame_header.h"

namespace engine {

// playmp3: starts a playback when stopped, else toggles the pause.
int32_t play_or_pause();

// Stops a running playback and waits until its threads have ended;
// returns 0, or 1 when another stop was in progress (it is waited for).
int32_t stop_playback();

// Clears the playback flags and the decoder's per-playback state.
void reset_playback();

// The end of every stop, once the decode thread has ended: ends the
// output thread, releases device, buffers and pipe, rewinds the file and
// clears `stopping`.
void finish_playback();

// Closes the open file once a stop in progress has ended.
void close_file();

// Length of the stream being heard in samples: its frames as the stream
// map counts them, at the given header's samples per frame, less the
// encoder's and decoder's silence around the signal.
int64_t stream_length_samples(const decoder::FrameHeader& header);

// Wakes a decode thread that waits to write into a full pipe, waits while
// paused or waits on the device at the end of a file (for the next file,
// a switch or the end to be heard), so that it serves a wind or seek
// request at once (paused playbacks included).
void wake_decode_thread();

// Wakes a decode thread waiting while paused to look at its flags again.
void notify_decode_thread();

// Samples the device has played since the playback started or was reset.
int64_t device_played_samples();

}  // namespace engine
