#include "decoder/synthesis.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "decoder/const_math.h"
#include "decoder/float_lanes.h"
#include "decoder/hybrid_filter.h"
#include "decoder/pcm_output.h"
#include "decoder/pcm_sample.h"
#include "decoder/requantize.h"
#include "decoder/synthesis_window.h"

namespace decoder {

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
// The loops are unrolled whole, so that the vectors stay in registers (or
// plain spill slots) rather than in indexed arrays.
template <int N, typename T>
[[gnu::always_inline]] inline void dct2(const T* in, T* out) {
  if constexpr (N == 1) {
    out[0] = in[0];
  } else {
    constexpr int kHalf = N / 2;
    T sums[kHalf];
    T diffs[kHalf];
#pragma GCC unroll 16
    for (int k = 0; k < kHalf; ++k) {
      sums[k] = in[k] + in[N - 1 - k];
      diffs[k] = (in[k] - in[N - 1 - k]) * kDctFactors[kHalf - 1 + k];
    }
    T even[kHalf];
    T odd[kHalf];
    dct2<kHalf>(sums, even);
    dct2<kHalf>(diffs, odd);
#pragma GCC unroll 16
    for (int m = 0; m < kHalf - 1; ++m) {
      out[2 * m] = even[m];
      out[2 * m + 1] = odd[m] + odd[m + 1];
    }
    out[N - 2] = even[kHalf - 1];
    out[N - 1] = odd[kHalf - 1];
  }
}

// The matrixing values V[i] = sum of cos((16 + i)(2k + 1) pi / 64) S[k],
// i = 0..63, are the DCT-II a of the 32 subband samples read through the
// cosine's symmetries: V[i] = a[16 + i] for i < 16, V[16] = 0, -a[48 - i]
// for 17..48 and -a[i - 48] above. Output j of a slot s slots back takes
// V[j] for even s and V[j + 32] for odd s; the series and signs it reads
// are these, the signs folded into its taps.
constexpr int even_series(int j) { return j < 16 ? 16 + j : 48 - j; }
constexpr int odd_series(int j) { return j < 16 ? 16 - j : j - 16; }
constexpr double even_sign(int j) { return j < 16 ? 1.0 : -1.0; }

// Taps of output j on the slot s slots back: D[32s + j] x 32767 with the
// sign of the V value it meets. Output 16 meets V[16] = 0 on even s; those
// taps are unused.
alignas(32) constexpr auto kWindow = [] {
  std::array<std::array<float, 16>, 32> w{};
  for (int j = 0; j < 32; ++j) {
    for (int s = 0; s < 16; ++s) {
      const double sign = s % 2 ? -1.0 : even_sign(j);
      w[j][s] = static_cast<float>(sign * synthesis_window_tap(32 * s + j) * (32767.0 / 65536.0));
    }
  }
  return w;
}();

// Matrixing of one block of eight slots: the first split of the 32-point
// transform by hand, each half-length transform finished and stored
// before the next begins, so that only one half's vectors are alive at a
// time (the same arithmetic as dct2<32>).
[[gnu::always_inline]] inline void matrix_block(SynthesisHistory& h,
                                                const float (*subband_samples)[kPaddedSlots],
                                                int first_slot) {
  auto sample = [&](int k) { return load8(&subband_samples[k][first_slot]); };
  auto store = [&](int k, Floats8 v) { store8(&h.a[k][kPastSlots + first_slot], v); };
  Floats8 folded[16];
  Floats8 half[16];
#pragma GCC unroll 16
  for (int k = 0; k < 16; ++k) folded[k] = sample(k) + sample(31 - k);
  dct2<16>(folded, half);
#pragma GCC unroll 16
  for (int m = 0; m < 16; ++m) store(2 * m, half[m]);
#pragma GCC unroll 16
  for (int k = 0; k < 16; ++k) folded[k] = (sample(k) - sample(31 - k)) * kDctFactors[15 + k];
  dct2<16>(folded, half);
#pragma GCC unroll 16
  for (int m = 0; m < 15; ++m) store(2 * m + 1, half[m] + half[m + 1]);
  store(31, half[15]);
}

inline Shorts8 load_shorts8(const int16_t* p) {
  Shorts8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Sum over s of taps[s] x series[slot - s], eight slots at a time for
// kBlocks blocks, where the series of even s and of odd s differ; output
// 16 leaves out the even taps.
template <int kBlocks, bool kEvenTaps>
[[gnu::always_inline]] inline void window_output(const float* series_even, const float* series_odd,
                                                 const float* taps, int16_t* pcm) {
  // The first product starts each sum, rather than being added to zero.
  Floats8 x[kBlocks];
  const float* first_odd = series_odd + kPastSlots - 1;
  for (int block = 0; block < kBlocks; ++block) {
    if constexpr (kEvenTaps) {
      x[block] = taps[0] * load8(series_even + kPastSlots + block * kLanes);
      x[block] += taps[1] * load8(first_odd + block * kLanes);
    } else {
      x[block] = taps[1] * load8(first_odd + block * kLanes);
    }
  }
#pragma GCC unroll 8
  for (int s = 2; s < 16; s += 2) {
    if constexpr (kEvenTaps) {
      const float* even = series_even + kPastSlots - s;
      for (int block = 0; block < kBlocks; ++block) x[block] += taps[s] * load8(even + block * kLanes);
    }
    const float* odd = series_odd + kPastSlots - s - 1;
    for (int block = 0; block < kBlocks; ++block) x[block] += taps[s + 1] * load8(odd + block * kLanes);
  }
  for (int block = 0; block < kBlocks; ++block) {
    const Shorts8 samples = to_pcm_samples(x[block]);
    std::memcpy(pcm + block * kLanes, &samples, sizeof samples);
  }
}

// Slots [0, kSlots) of one channel into `pcm`, a row per filter output.
template <int kSlots>
[[gnu::always_inline]] inline void synthesize(SynthesisHistory& h,
                                              const float (*subband_samples)[kPaddedSlots],
                                              int16_t (*pcm)[kOutputSlots]) {
  constexpr int kBlocks = (kSlots + kLanes - 1) / kLanes;
  static_assert(kBlocks * kLanes <= kPaddedSlots);
  for (int block = 0; block < kBlocks; ++block) matrix_block(h, subband_samples, block * kLanes);

    // x[j] of slot t = sum over s of D[32s + j] U[32s + j] of slot t, where
    // the vector U takes the first half of V from even slot ages and the
    // second half from odd ones: V[j + 32 (s & 1)] of slot t - s.
    // Two loops, in each of which the series run in steps of one.
#pragma GCC unroll 2
  for (int j = 0; j < 16; ++j) {
    window_output<kBlocks, true>(h.a[16 + j], h.a[16 - j], kWindow[j].data(), pcm[j]);
  }
  static_assert(even_series(17) == 31 && odd_series(17) == 1);
#pragma GCC unroll 2
  for (int j = 17; j < 32; ++j) {
    window_output<kBlocks, true>(h.a[48 - j], h.a[j - 16], kWindow[j].data(), pcm[j]);
  }
  window_output<kBlocks, false>(nullptr, h.a[odd_series(16)], kWindow[16].data(), pcm[16]);

  // The last kPastSlots slots become the past of the next call: two
  // vectors a series, unrolled whole rather than a copy loop per series.
  static_assert(kPastSlots == 2 * kLanes);
#pragma GCC unroll 32
  for (auto& series : h.a) {
    const Floats8 older = load8(series + kSlots);
    const Floats8 newer = load8(series + kSlots + kLanes);
    store8(series, older);
    store8(series + kLanes, newer);
  }
}

DECODER_HOT_LOOP void synthesize_one_granule(SynthesisHistory& h,
                                             const float (*subband_samples)[kPaddedSlots],
                                             int16_t (*pcm)[kOutputSlots]) {
  synthesize<kSlotsPerGranule>(h, subband_samples, pcm);
}

DECODER_HOT_LOOP void synthesize_two_granules(SynthesisHistory& h,
                                              const float (*subband_samples)[kPaddedSlots],
                                              int16_t (*pcm)[kOutputSlots]) {
  synthesize<2 * kSlotsPerGranule>(h, subband_samples, pcm);
}

DECODER_HOT_LOOP void synthesize_layer1_frame(SynthesisHistory& h,
                                              const float (*subband_samples)[kPaddedSlots],
                                              int16_t (*pcm)[kOutputSlots]) {
  synthesize<kLayer1Slots>(h, subband_samples, pcm);
}

using Shorts16 = int16_t __attribute__((vector_size(32)));

// Slots first .. first + kSlots - 1 of one channel's output rows as PCM,
// slot by slot: 8 x 8 transposes of 16-bit samples.
template <int kSlots>
[[gnu::always_inline]] inline void mono_slots(const int16_t (*pcm)[kOutputSlots], int first, int16_t* out) {
#pragma GCC unroll 3
  for (int t0 = 0; t0 < kSlots; t0 += 8) {
    for (int j0 = 0; j0 < 32; j0 += 8) {
      Shorts8 rows[8];
      for (int r = 0; r < 8; ++r) rows[r] = load_shorts8(&pcm[j0 + r][first + t0]);
      transpose_square(rows);
      const int slots = std::min(8, kSlots - t0);
#pragma GCC unroll 8
      for (int r = 0; r < 8; ++r) {
        if (r < slots) std::memcpy(out + 32 * (t0 + r) + j0, &rows[r], sizeof rows[r]);
      }
    }
  }
}

// The same for two channels, interleaved: a left and a right sample side
// by side make one 32-bit element, so one 8 x 8 transpose of such pairs
// both turns rows of outputs into rows of slots and interleaves.
template <int kSlots>
[[gnu::always_inline]] inline void stereo_slots(const int16_t (*left)[kOutputSlots],
                                                const int16_t (*right)[kOutputSlots], int first,
                                                int16_t* out) {
#pragma GCC unroll 3
  for (int t0 = 0; t0 < kSlots; t0 += 8) {
    for (int j0 = 0; j0 < 32; j0 += 8) {
      Floats8 rows[8];
      for (int r = 0; r < 8; ++r) {
        const Shorts8 l = load_shorts8(&left[j0 + r][first + t0]);
        const Shorts8 rr = load_shorts8(&right[j0 + r][first + t0]);
        const Shorts16 pairs =
            __builtin_shufflevector(l, rr, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
        std::memcpy(&rows[r], &pairs, sizeof pairs);
      }
      transpose_8x8(rows);
      // The slot blocks are unrolled, so the count is known at each.
      const int slots = std::min(8, kSlots - t0);
#pragma GCC unroll 8
      for (int r = 0; r < 8; ++r) {
        if (r < slots) store8(reinterpret_cast<float*>(out + 2 * (32 * (t0 + r) + j0)), rows[r]);
      }
    }
  }
}

DECODER_HOT_LOOP void put_mono_granule(const int16_t (*pcm)[kOutputSlots], int first, int16_t* out) {
  mono_slots<kSlotsPerGranule>(pcm, first, out);
}

DECODER_HOT_LOOP void put_stereo_granule(const int16_t (*left)[kOutputSlots],
                                         const int16_t (*right)[kOutputSlots], int first, int16_t* out) {
  stereo_slots<kSlotsPerGranule>(left, right, first, out);
}

DECODER_HOT_LOOP void put_mono_layer1_frame(const int16_t (*pcm)[kOutputSlots], int16_t* out) {
  mono_slots<kLayer1Slots>(pcm, 0, out);
}

DECODER_HOT_LOOP void put_stereo_layer1_frame(const int16_t (*left)[kOutputSlots],
                                              const int16_t (*right)[kOutputSlots], int16_t* out) {
  stereo_slots<kLayer1Slots>(left, right, 0, out);
}

}  // namespace

void clear_synthesis_history(SynthesisState& state) { state = SynthesisState{}; }

void synthesize_granules(SynthesisState& state, const PcmOutput& in, int granules) {
  const bool two = granules == 2;
  const int channels = in.output_channels == 2 ? 2 : 1;
  for (int channel = 0; channel < channels; ++channel) {
    auto* synthesize = two ? synthesize_two_granules : synthesize_one_granule;
    synthesize(state.history[channel], in.subband_samples[channel], state.channel_outputs[channel]);
  }
}

void put_granule_pcm(const SynthesisState& state, PcmOutput& out, int granule) {
  const auto& pcm = state.channel_outputs;
  const int first_slot = (granule & 1) * kSlotsPerGranule;
  if (out.output_channels != 2) {
    put_mono_granule(pcm[0], first_slot, out.pcm_buffer);
  } else {
    put_stereo_granule(pcm[0], pcm[1], first_slot, out.pcm_buffer);
  }
}

void synthesize_layer1_slots(SynthesisState& state, const PcmOutput& in) {
  const int channels = in.output_channels == 2 ? 2 : 1;
  for (int channel = 0; channel < channels; ++channel) {
    synthesize_layer1_frame(state.history[channel], in.subband_samples[channel],
                            state.channel_outputs[channel]);
  }
}

void put_layer1_pcm(const SynthesisState& state, PcmOutput& out) {
  const auto& pcm = state.channel_outputs;
  if (out.output_channels != 2) {
    put_mono_layer1_frame(pcm[0], out.pcm_buffer);
  } else {
    put_stereo_layer1_frame(pcm[0], pcm[1], out.pcm_buffer);
  }
}

}  // namespace decoder
