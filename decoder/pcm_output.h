// The decoder's output record: the subband samples the synthesis reads,
// and the block of PCM (a granule of 576 sample frames, or a Layer I frame
// of 384) of signed 16-bit samples, channels interleaved, that goes to the
// caller's sink.
#pragma once

#include <cstdint>

#include "decoder/pcm_sink.h"

namespace decoder {

// Time slots of 32 subband samples in a granule, and those of two
// granules (the most the synthesis takes at once) rounded up to whole
// blocks of eight.
inline constexpr int kSlotsPerGranule = 18;
inline constexpr int kLayer1Slots = 12;  // a Layer I frame: 12 samples of each subband
inline constexpr int kPaddedSlots = 40;

// Where the synthesis stands in muting damaged granules: the edges of a
// muted stretch fade; in Layer III the granule after a muted one first
// rebuilds the overlap unheard.
enum class Muting : int32_t { Audible, Muted, Rebuilding };

// One channel's synthesis input: slot t of subband sb at [sb][t].
using SubbandSamples = float[32][kPaddedSlots];

struct PcmOutput {
  // Channel count of the PCM being produced (1 or 2); set per frame.
  int32_t output_channels = 0;
  // Input of the polyphase synthesis, per channel and subband-major: slot
  // t of subband sb of channel c is subband_samples[c][sb][t], granule 1's
  // slots after granule 0's. Rows are padded so the synthesis can read
  // whole blocks of eight slots; what the padding holds reaches no output.
  alignas(32) SubbandSamples subband_samples[2] = {};
  // One block: sample k of slot t for channel c is at
  // (t * 32 + k) * output_channels + c.
  alignas(32) int16_t pcm_buffer[1152] = {};
  // Sample frames in the block: 576, or 384 from Layer I; set per frame.
  int32_t block_frames = 576;
  Muting muting = Muting::Audible;
  // Where the granule in pcm_buffer starts among the stream's decoded
  // samples: set from the caller's figure at every frame, each block moves
  // it on.
  int64_t granule_start = 0;
  // What a frame has to tell the host besides its PCM (a Layer II frame
  // whose rates no allocation table covers), or nullptr; the decoder's
  // front hands it to its owner, who tells the host.
  const char* notice = nullptr;
};

// Hands the block in pcm_buffer to `sink`.
inline void send_pcm_block(PcmOutput& out, PcmSink& sink) {
  sink.write(PcmBlock{out.pcm_buffer, out.block_frames, out.output_channels, out.granule_start});
  out.granule_start += out.block_frames;
}

}  // namespace decoder
