// Polyphase synthesis filter bank of ISO/IEC 11172-3, shared by Layer III
// and Layer II, and the decoder's one-time table set-up.
#pragma once

namespace decoder {

// The decoder's start-up routine; run once, from the first initmp3.
void init_decoder_tables();

// One time slot of one channel: 32 subband samples of
// pcm_output.subband_samples[.][slot] become 32 PCM samples of
// pcm_output.pcm_buffer, scaled by 32767, truncated toward zero, clamped.
void synthesize_slot(int channel, int slot);

// Forgets the last 16 slots of both channels, so that a new playback does
// not start with the tail of the previous one.
void clear_synthesis_history();

}  // namespace decoder
