#include "decoder/synthesis.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <thread>

#include "decoder/const_math.h"
#include "decoder/hybrid_filter.h"
#include "decoder/pcm_output.h"
#include "decoder/pcm_sample.h"
#include "decoder/requantize.h"
#include "decoder/synthesis_window.h"

namespace decoder {

PcmOutput pcm_output;

namespace {

// Lee's factors 1 / (2 cos((2k + 1) pi / 2N)) of the DCT-II of every
// length N = 2, 4, .., 32; the N / 2 factors of length N start at N / 2 - 1.
constexpr std::array<float, 31> kDctFactors = [] {
  std::array<float, 31> f{};
  for (int n = 2; n <= 32; n *= 2) {
    for (int k = 0; k < n / 2; ++k) {
      f[n / 2 - 1 + k] = static_cast<float>(0.5 / const_math::cos((2 * k + 1) * const_math::kPi / (2 * n)));
    }
  }
  return f;
}();

// out[m] = sum over k of in[k] cos((2k + 1) m pi / 2N): the even outputs are
// the half-length transform of the folded sums, the odd ones neighbouring
// pairs of the half-length transform of the scaled folded differences.
template <int N>
inline void dct2(const float* in, float* out) {
  if constexpr (N == 1) {
    out[0] = in[0];
  } else {
    constexpr int kHalf = N / 2;
    float sums[kHalf];
    float diffs[kHalf];
    for (int k = 0; k < kHalf; ++k) {
      sums[k] = in[k] + in[N - 1 - k];
      diffs[k] = (in[k] - in[N - 1 - k]) * kDctFactors[kHalf - 1 + k];
    }
    float even[kHalf];
    float odd[kHalf];
    dct2<kHalf>(sums, even);
    dct2<kHalf>(diffs, odd);
    for (int m = 0; m < kHalf - 1; ++m) {
      out[2 * m] = even[m];
      out[2 * m + 1] = odd[m] + odd[m + 1];
    }
    out[N - 2] = even[kHalf - 1];
    out[N - 1] = odd[kHalf - 1];
  }
}

// Row s holds D[32s + j] x 32767, the taps that meet the matrixing output
// of the slot s slots back; the PCM scale is folded in.
alignas(32) constexpr auto kWindow = [] {
  std::array<std::array<float, 32>, 16> w{};
  for (int s = 0; s < 16; ++s) {
    for (int j = 0; j < 32; ++j) w[s][j] = static_cast<float>(synthesis_window_tap(32 * s + j) * (32767.0 / 65536.0));
  }
  return w;
}();

// The 64 matrixing values V of each of the last 16 slots of a channel, in
// a ring whose rows are stored twice (row r also at r + 16), so that the
// 16 slots from the newest on always lie contiguously.
struct SynthesisHistory {
  alignas(32) float v[32][64];
  int newest;
};

SynthesisHistory history[2];

}  // namespace

void init_decoder_tables() {
  // The synthesis window is constant data with the PCM scale built in.
  fill_imdct_windows();
  fill_power43_table();
}

void clear_synthesis_history() {
  for (SynthesisHistory& h : history) h = SynthesisHistory{};
}

namespace {

// The body of one slot. Built twice: for processors with AVX2 and FMA, and
// for the x86-64 baseline; the loader picks one when the library loads.
// The thread sanitizer's runtime is not up yet when the loader runs the
// picker, so that build keeps the baseline body only.
#ifndef __SANITIZE_THREAD__
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void synthesize(SynthesisHistory& h, const float (*subband_samples)[18], int slot, int16_t* out, int stride) {
  float samples[32];
  for (int k = 0; k < 32; ++k) samples[k] = subband_samples[k][slot];
  float a[32];
  dct2<32>(samples, a);

  // V[i] = sum of cos((16 + i)(2k + 1) pi / 64) S[k] is a[16 + i] read
  // through the cosine's symmetries.
  h.newest = (h.newest - 1) & 15;
  float* v = h.v[h.newest];
  for (int i = 0; i < 16; ++i) {
    v[i] = a[16 + i];
    v[32 - i] = -a[16 + i];
  }
  v[16] = 0.0f;
  v[48] = -a[0];
  for (int i = 1; i < 16; ++i) {
    v[32 + i] = -a[16 - i];
    v[48 + i] = -a[i];
  }
  std::copy_n(v, 64, h.v[h.newest + 16]);

  // x[j] = sum over s of D[32s + j] U[32s + j]; the vector U takes the first
  // half of V from even slot ages and the second half from odd ones.
  const float* slots = h.v[h.newest];
  alignas(32) float x[32] = {};
  for (int s = 0; s < 16; ++s) {
    const float* u = slots + 64 * s + 32 * (s & 1);
    const float* d = kWindow[s].data();
    for (int j = 0; j < 32; ++j) x[j] += u[j] * d[j];
  }
  alignas(32) int16_t pcm[32];
  for (int j = 0; j < 32; ++j) pcm[j] = to_pcm_sample(x[j]);
  for (int j = 0; j < 32; ++j) out[j * stride] = pcm[j];
}

}  // namespace

void synthesize_slot(int channel, int slot) {
  if (pcm_output.yield_each_slot) std::this_thread::yield();
  channel &= 1;
  const int stride = pcm_output.output_channels == 2 ? 2 : 1;
  int16_t* out = pcm_output.pcm_buffer + slot * 32 * stride + channel;
  synthesize(history[channel], pcm_output.subband_samples, slot, out, stride);
}

}  // namespace decoder
