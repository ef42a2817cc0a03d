// The output side of a playback: the device, its 32 buffers and the PCM
// pipe, and the output thread that moves the pipe's PCM to the device.
#pragma once

#include <cstdint>

#include "platform/wave_out.h"

namespace engine {

// Opens the device at the stream's rate, allocates and prepares the
// buffers, creates the pipe and starts the output thread. A device or
// memory failure shows its box and returns false with nothing held.
bool audio_open(int32_t sampling_rate, bool stereo);

// Releases what audio_open made, once the output thread has ended.
void audio_close();

// The device's completion notice.
void wave_done(platform::WaveMessage message, platform::WaveHeader* header);

// Fills `buffer`, which holds `filled` bytes already, from the pipe up to
// `length` bytes, leaving out what a skip has discarded; returns early with
// what it has when a stop is asked for. Returns the bytes the buffer holds.
int32_t read_pipe_block(uint8_t* buffer, int32_t length, int32_t filled);

// True once the playback's device has been lost (its backend can play no
// more). A caller that finds it lost marks the transport with the position
// heard; the one whose mark raises the flag wakes the decode thread, which
// ends the playback. Called by the output and decode threads while a
// playback runs.
bool device_lost();

// Wakes the output thread to look at its flags again (resume, stop).
void wake_output_thread();

}  // namespace engine
