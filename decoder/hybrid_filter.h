// Layer III alias reduction and the hybrid filter bank: IMDCT, windowing,
// overlap-add and frequency inversion.
#pragma once

#include <cstdint>

#include "decoder/pcm_output.h"

namespace decoder {

void fill_imdct_windows();

// One channel's records as the filter bank uses them: the granule's
// spectrum (read), the overlap kept from the previous granule and the
// subbands it reaches (read and written), and the channel's synthesis
// input (written).
struct HybridChannel {
  const float* xr;                  // 576 lines, Layer3State::xr[channel]
  float (*overlap)[32];             // [18][32], Layer3State::overlap[channel]
  int32_t& overlap_extent;          // Layer3State::overlap_extent[channel]
  SubbandSamples& subband_samples;  // PcmOutput::subband_samples[channel]
};

// Alias-reduction butterflies on a granule's 576 lines `xr`, in place,
// across the boundaries between the first `subbands` subbands (32: all of
// them).
void reduce_aliases(float* xr, int subbands);

// Transforms subbands first .. end - 1 of ch.xr with window type 0, 1, 2
// or 3 into the granule's slots of ch.subband_samples, overlapping with
// ch.overlap. Long blocks go eight subbands at a time.
void imdct_subbands(const HybridChannel& ch, int window_type, int first, int end, int granule);

// Where a long-block transform that must reach `end` is best ended: at the
// end of the group of eight subbands holding subband end - 1. The lines of
// the subbands up to there must be zero past `end`; transforming them then
// flushes their overlap, as flush_overlap_subbands would.
int long_transform_end(int end);

// Subbands first .. end - 1 above the last non-zero line: output the
// stored overlap and clear it, which is what a transform of 18 zero lines
// gives.
void flush_overlap_subbands(const HybridChannel& ch, int first, int end, int granule);

}  // namespace decoder
