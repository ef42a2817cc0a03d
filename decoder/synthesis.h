// Polyphase synthesis filter bank of ISO/IEC 11172-3, shared by Layer III
// and Layer II.
#pragma once

namespace decoder {

// One granule of one channel: the 18 slots of 32 subband samples in
// pcm_output.subband_samples become 576 PCM samples of
// pcm_output.pcm_buffer, scaled by 32767, truncated toward zero, clamped.
// In stereo the buffer is filled, interleaved, by the call for channel 1,
// which follows channel 0's.
void synthesize_granule(int channel);

// Forgets the last 16 slots of both channels, so that a new playback does
// not start with the tail of the previous one.
void clear_synthesis_history();

}  // namespace decoder
