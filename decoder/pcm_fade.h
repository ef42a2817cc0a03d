// Fades over one block of pcm_buffer for the edges of a muted stretch.
// Where decoding stops, the synthesis filter still holds the music's last
// slots and its output there is a partial sum of its window, which can
// overshoot the music; where it starts again from silence the same holds.
// Fading across both edges keeps them free of clicks and of overshoot.
#pragma once

#include "decoder/pcm_output.h"

namespace decoder {

// Scales out.pcm_buffer from full level down to silence.
void fade_granule_out(PcmOutput& out);

// Scales out.pcm_buffer from silence up to full level.
void fade_granule_in(PcmOutput& out);

// The edges of a muted stretch in a frame of Layers I and II: a frame
// that cannot be read fades out what the synthesis still holds, the next
// frame read fades in. Called on the frame's first block, before
// out.muting is updated.
void fade_at_muting_edge(PcmOutput& out, bool readable);

}  // namespace decoder
