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

// Marks a hot function to be built twice: for processors with AVX2 and FMA,
// and for the x86-64 baseline; the loader picks one when the library
// loads, so one binary runs everywhere. The thread sanitizer's runtime is
// not up yet when the loader runs the picker, so that build keeps the
// baseline body only. (An attribute cannot be named any other way.)
#ifdef __SANITIZE_THREAD__
#define DECODER_HOT_LOOP
#else
#define DECODER_HOT_LOOP __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
