// The last step of the synthesis: filter outputs already scaled by 32767
// become signed 16-bit samples, eight at a time.
#pragma once

#include <cstdint>

#include "decoder/float_lanes.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace decoder {

// Eight 16-bit samples as one 128-bit value.
using Shorts8 = int16_t __attribute__((vector_size(16)));

#ifdef __SSE2__
// Truncates toward zero and clamps to -32768..32767. The truncating
// conversion gives INT32_MIN for NaN and for anything beyond the 32-bit
// range, and the saturating pack turns that into -32768: right for every
// value below the range, so only the top needs a bound, taken before the
// conversion. minps keeps its second operand where either is NaN, so NaN
// still reaches the conversion and becomes -32768.
inline Shorts8 to_pcm_samples(Floats8 scaled) {
  const __m128 high = _mm_set1_ps(32767.0f);
  const __m128 low_half = __builtin_shufflevector(scaled, scaled, 0, 1, 2, 3);
  const __m128 high_half = __builtin_shufflevector(scaled, scaled, 4, 5, 6, 7);
  const __m128i low_ints = _mm_cvttps_epi32(_mm_min_ps(high, low_half));
  const __m128i high_ints = _mm_cvttps_epi32(_mm_min_ps(high, high_half));
  return reinterpret_cast<Shorts8>(_mm_packs_epi32(low_ints, high_ints));
}
#else
// Truncates toward zero and clamps to -32768..32767. Clamping first keeps
// the conversion defined for any float and the narrowing exact; NaN fails
// both comparisons and becomes -32768.
inline Shorts8 to_pcm_samples(Floats8 scaled) {
  using Ints8 = int32_t __attribute__((vector_size(32)));
  const Floats8 low = Floats8{} - 32768.0f;
  const Floats8 high = Floats8{} + 32767.0f;
  const Floats8 above_low = scaled > low ? scaled : low;
  const Floats8 clamped = above_low < high ? above_low : high;
  return __builtin_convertvector(__builtin_convertvector(clamped, Ints8), Shorts8);
}
#endif

}  // namespace decoder
