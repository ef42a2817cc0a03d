// Eight floats handled as one value: one 256-bit register where the
// processor has AVX, two 128-bit ones on the SSE2 baseline. The hot loops
// that run the same arithmetic on eight independent values (time slots,
// subbands) use these, so the compiler keeps their sums in registers.
#pragma once

#include <cstring>

namespace decoder {

using Floats8 = float __attribute__((vector_size(32)));

inline constexpr int kLanes = 8;

[[gnu::always_inline]] inline Floats8 load8(const float* p) {
  Floats8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void store8(float* p, Floats8 v) { std::memcpy(p, &v, sizeof v); }

}  // namespace decoder
