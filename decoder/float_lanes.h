// Eight floats handled as one value: one 256-bit register where the
// processor has AVX, two 128-bit ones on the SSE2 baseline. The hot loops
// that run the same arithmetic on eight independent values (time slots,
// subbands) use these, so the compiler keeps their sums in registers.
#pragma once

#include <algorithm>
#include <cstring>
#include <utility>

namespace decoder {

using Floats8 = float __attribute__((vector_size(32)));

inline constexpr int kLanes = 8;

[[gnu::always_inline]] inline Floats8 load8(const float* p) {
  Floats8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void store8(float* p, Floats8 v) { std::memcpy(p, &v, sizeof v); }

// Elements from..from + N/2 - 1 of two N-element vectors taken
// alternately: the low (from 0) or high (from N/2) interleave.
template <int From, int N, typename Vector, int... I>
inline Vector interleave(Vector a, Vector b, std::integer_sequence<int, I...>) {
  return __builtin_shufflevector(a, b, (I % 2 ? From + I / 2 + N : From + I / 2)...);
}

// Transposes N rows of an N-element vector type in place. Interleaving row
// i with row i + N/2, log2 N times over, carries element k of row i to
// element i of row k; each interleave is one unpack instruction.
template <typename Vector, int N>
inline void transpose_square(Vector (&rows)[N]) {
  constexpr auto indices = std::make_integer_sequence<int, N>{};
  for (int round = 1; round < N; round *= 2) {
    Vector next[N];
    for (int i = 0; i < N / 2; ++i) {
      next[2 * i] = interleave<0, N>(rows[i], rows[i + N / 2], indices);
      next[2 * i + 1] = interleave<N / 2, N>(rows[i], rows[i + N / 2], indices);
    }
    std::copy_n(next, N, rows);
  }
}

// Transposes eight rows of eight floats in place with the 24 shuffles the
// AVX registers allow: pairs and quadruples within each 128-bit half, then
// the halves.
inline void transpose_8x8(Floats8 (&rows)[8]) {
  Floats8 pairs[8];
  for (int i = 0; i < 8; i += 2) {
    pairs[i] = __builtin_shufflevector(rows[i], rows[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    pairs[i + 1] = __builtin_shufflevector(rows[i], rows[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  Floats8 quads[8];
  for (int i = 0; i < 8; i += 4) {
    for (int h = 0; h < 2; ++h) {
      quads[i + 2 * h] = __builtin_shufflevector(pairs[i + h], pairs[i + 2 + h], 0, 1, 8, 9, 4, 5, 12, 13);
      quads[i + 2 * h + 1] =
          __builtin_shufflevector(pairs[i + h], pairs[i + 2 + h], 2, 3, 10, 11, 6, 7, 14, 15);
    }
  }
  for (int k = 0; k < 4; ++k) {
    rows[k] = __builtin_shufflevector(quads[k], quads[4 + k], 0, 1, 2, 3, 8, 9, 10, 11);
    rows[4 + k] = __builtin_shufflevector(quads[k], quads[4 + k], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

}  // namespace decoder

// Marks a hot function to be built twice: for processors with AVX2 and FMA,
// and for the x86-64 baseline; the loader picks one when the library
// loads, so one binary runs everywhere. Where the AVX2 build wants a body
// of its own (permutes the baseline could only emulate), the function is
// written twice, the bodies marked DECODER_AVX2_VERSION and
// DECODER_BASELINE_VERSION, and the loader picks one the same way. Other
// processors, and two builds, get the baseline body only: the thread
// sanitizer's (its runtime is not up yet when the loader runs the picker)
// and clang's, used for fuzzing (it checks the vector calling convention
// of the helpers above before inlining them). An attribute cannot be named
// any other way than by a macro.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__) && !defined(__clang__)
#define DECODER_HOT_LOOP __attribute__((target_clones("arch=x86-64-v3", "default")))
#define DECODER_AVX2_VERSION __attribute__((target("arch=x86-64-v3")))
#define DECODER_BASELINE_VERSION __attribute__((target("default")))
#else
#define DECODER_HOT_LOOP
#define DECODER_BASELINE_VERSION
#endif
