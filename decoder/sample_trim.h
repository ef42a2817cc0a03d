// The encoded signal within a stream's decoded samples. Encoders put
// silence before the signal (their delay) and after it (to fill the last
// frame), and the decoder's filter banks delay it further; a stream whose
// VBR header says how much (the LAME tag) decodes to exactly the samples
// that were encoded, so that the tracks of an album join without a gap.
#pragma once

#include <cstdint>

#include "decoder/frame_header.h"
#include "decoder/frame_sync.h"
#include "decoder/stream_layout.h"

namespace decoder {

// Samples a Layer III decoder delays the signal by, its hybrid filter bank
// and polyphase synthesis together (measured on this decoder: a LAME
// encoding of a known signal lines up with it to the sample). Encoders'
// padding figures count it in, so it is trimmed with them.
inline constexpr int32_t kLayer3DecoderDelay = 529;

struct SampleTrim {
  int64_t first = 0;  // decoded samples before the signal
  int64_t end = -1;   // decoded sample after the signal's last; -1: the stream's end
};

// The VBR header before the stream's first frame, just after `search`
// took that frame; `present` is false when there is none.
VbrHeader leading_vbr_header(const FrameSync& search);

// Whether that VBR header gives a frame count that agrees with the file,
// whose audio ends at `audio_end`.
bool leading_vbr_count_agrees(const FrameSync& search, const FrameHeader& first, int64_t audio_end);

// The trim a stream's leading VBR header asks for, the stream holding
// `audio_frames` frames. None when it names no encoder delay or the stream
// is not Layer III. The end is trimmed only when the header counts the
// frames the stream has: a cut file keeps what it has, and files joined
// after it are not cut off.
SampleTrim stream_trim(const VbrHeader& leading, const FrameHeader& first, int64_t audio_frames);

// Samples left of `decoded` decoded samples.
int64_t trimmed_length(const SampleTrim& trim, int64_t decoded);

// The sample frames [from, to) kept of a granule of `frames` sample
// frames that starts at decoded sample `start`.
struct KeptSamples {
  int32_t from = 0;
  int32_t to = 0;
};
KeptSamples kept_samples(const SampleTrim& trim, int64_t start, int32_t frames);

}  // namespace decoder
