// The last step of the synthesis: filter outputs already scaled by 32767
// become signed 16-bit samples, eight at a time.
#pragma once

#include <cstdint>

#include "decoder/float_lanes.h"

namespace decoder {

// Eight 16-bit samples as one 128-bit value.
using Shorts8 = int16_t __attribute__((vector_size(16)));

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

}  // namespace decoder
