// Polyphase synthesis filter bank of ISO/IEC 11172-3, shared by all three
// layers.
#pragma once

#include <cstdint>

#include "decoder/pcm_output.h"

namespace decoder {

// The window reaches 15 slots back; the slots being made follow them.
inline constexpr int kPastSlots = 16;

// Each of the 32 DCT outputs of a channel as a series over time: the last
// kPastSlots slots, then the slots being made. Running the window along
// these series keeps every product a vector one.
struct SynthesisHistory {
  alignas(32) float a[32][kPastSlots + kPaddedSlots];
};

// Slots of a filter output's row in SynthesisState: the second granule's
// last block of eight reads up to slot 41.
inline constexpr int kOutputSlots = 48;

// What the filter bank keeps: its history, and each channel's PCM of the
// last synthesis, a row per filter output over the slots (as the window
// makes it), until put_granule_pcm or put_layer1_pcm hands it out slot by
// slot.
struct SynthesisState {
  SynthesisHistory history[2] = {};
  alignas(32) int16_t channel_outputs[2][32][kOutputSlots] = {};
};

// Slots 0 .. 18 x granules - 1 (one or two granules) of each channel's
// in.subband_samples through the synthesis filter bank, for the
// in.output_channels channels; put_granule_pcm then hands out the PCM a
// granule at a time. Two granules at once keep the eight-slot blocks of
// the filter full.
void synthesize_granules(SynthesisState& state, const PcmOutput& in, int granules);

// Granule 0 or 1 of the last synthesis as 576 sample frames of
// out.pcm_buffer, channels interleaved: scaled by 32767, truncated toward
// zero, clamped.
void put_granule_pcm(const SynthesisState& state, PcmOutput& out, int granule);

// The 12 slots of a Layer I frame through the filter bank, and their 384
// sample frames into out.pcm_buffer as put_granule_pcm puts them.
void synthesize_layer1_slots(SynthesisState& state, const PcmOutput& in);
void put_layer1_pcm(const SynthesisState& state, PcmOutput& out);

// Forgets the last 16 slots of both channels, so that a new playback does
// not start with the tail of the previous one.
void clear_synthesis_history(SynthesisState& state);

}  // namespace decoder
