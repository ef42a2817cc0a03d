// Polyphase synthesis filter bank of ISO/IEC 11172-3, shared by Layer III
// and Layer II.
#pragma once

namespace decoder {

// Slots 0 .. 18 x granules - 1 (one or two granules) of each channel's
// pcm_output.subband_samples through the synthesis filter bank, for the
// pcm_output.output_channels channels; put_granule_pcm then hands out the
// PCM a granule at a time. Two granules at once keep the eight-slot
// blocks of the filter full.
void synthesize_granules(int granules);

// Granule 0 or 1 of the last synthesis as 576 sample frames of
// pcm_output.pcm_buffer, channels interleaved: scaled by 32767, truncated
// toward zero, clamped.
void put_granule_pcm(int granule);

// The 12 slots of a Layer I frame through the filter bank, and their 384
// sample frames into pcm_output.pcm_buffer as put_granule_pcm puts them.
void synthesize_layer1_slots();
void put_layer1_pcm();

// Forgets the last 16 slots of both channels, so that a new playback does
// not start with the tail of the previous one.
void clear_synthesis_history();

}  // namespace decoder
