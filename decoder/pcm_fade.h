// Fades over one granule of pcm_buffer for the edges of a muted stretch.
// Where decoding stops, the synthesis filter still holds the music's last
// slots and its output there is a partial sum of its window, which can
// overshoot the music; where it starts again from silence the same holds.
// Fading across both edges keeps them free of clicks and of overshoot.
#pragma once

namespace decoder {

// Scales pcm_buffer from full level down to silence.
void fade_granule_out();

// Scales pcm_buffer from silence up to full level.
void fade_granule_in();

}  // namespace decoder
