// Layer III alias reduction and the hybrid filter bank: IMDCT, windowing,
// overlap-add and frequency inversion.
#pragma once

#include "decoder/layer3_state.h"

namespace decoder {

void fill_imdct_windows();

// Alias-reduction butterflies on layer3.xr[channel], in place, across the
// boundaries between the first `subbands` subbands (32: all of them).
void reduce_aliases(int channel, int subbands);

// Transforms subbands first .. end - 1 of layer3.xr[channel] with window
// type 0, 1, 2 or 3 into the granule's slots of the channel's
// pcm_output.subband_samples, overlapping with layer3.overlap. Long blocks
// go eight subbands at a time.
void imdct_subbands(int window_type, int first, int end, int granule, int channel);

// Where a long-block transform that must reach `end` is best ended: at the
// end of the group of eight subbands holding subband end - 1. The lines of
// the subbands up to there must be zero past `end`; transforming them then
// flushes their overlap, as flush_overlap_subbands would.
int long_transform_end(int end);

// Subbands first .. end - 1 above the last non-zero line: output the
// stored overlap and clear it, which is what a transform of 18 zero lines
// gives.
void flush_overlap_subbands(int first, int end, int granule, int channel);

}  // namespace decoder
