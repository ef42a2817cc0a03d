#include "decoder/synthesis.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <thread>

#include "decoder/const_math.h"
#include "decoder/float_lanes.h"
#include "decoder/hybrid_filter.h"
#include "decoder/pcm_output.h"
#include "decoder/pcm_sample.h"
#include "decoder/requantize.h"
#include "decoder/synthesis_window.h"

namespace decoder {

PcmOutput pcm_output;

namespace {

constexpr int kBlocks = (kSlotsPerGranule + kLanes - 1) / kLanes;
static_assert(kBlocks * kLanes <= kPaddedSlots);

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
template <int N, typename T>
inline void dct2(const T* in, T* out) {
  if constexpr (N == 1) {
    out[0] = in[0];
  } else {
    constexpr int kHalf = N / 2;
    T sums[kHalf];
    T diffs[kHalf];
    for (int k = 0; k < kHalf; ++k) {
      sums[k] = in[k] + in[N - 1 - k];
      diffs[k] = (in[k] - in[N - 1 - k]) * kDctFactors[kHalf - 1 + k];
    }
    T even[kHalf];
    T odd[kHalf];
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

// Row j holds D[32s + j] x 32767 for s = 0..15, the taps of output j on the
// slot s slots back; the PCM scale is folded in.
alignas(32) constexpr auto kWindow = [] {
  std::array<std::array<float, 16>, 32> w{};
  for (int j = 0; j < 32; ++j) {
    for (int s = 0; s < 16; ++s) w[j][s] = static_cast<float>(synthesis_window_tap(32 * s + j) * (32767.0 / 65536.0));
  }
  return w;
}();

// The window reaches 15 slots back; a granule's slots follow them.
constexpr int kPastSlots = 16;

// Each of the 64 matrixing values V[i] of a channel as a series over time:
// the last kPastSlots slots, then the slots of the granule being made.
// Running the window along these series keeps every product a vector one.
struct SynthesisHistory {
  alignas(32) float v[64][kPastSlots + kPaddedSlots];
};

SynthesisHistory history[2];

// Each channel's last granule of PCM, slot-major.
alignas(32) int16_t channel_slots[2][kSlotsPerGranule][32];

}  // namespace

void init_decoder_tables() {
  // The synthesis window is constant data with the PCM scale built in.
  fill_imdct_windows();
  fill_power43_table();
}

void clear_synthesis_history() {
  for (SynthesisHistory& h : history) h = SynthesisHistory{};
  std::memset(channel_slots, 0, sizeof channel_slots);
}

namespace {

// Matrixing of one block of eight slots: V[i] = sum of
// cos((16 + i)(2k + 1) pi / 64) S[k] is a[16 + i] read through the
// cosine's symmetries, a being the DCT-II of the 32 subband samples.
inline void matrix_block(SynthesisHistory& h, const float (*subband_samples)[kPaddedSlots], int first_slot) {
  Floats8 samples[32];
  for (int k = 0; k < 32; ++k) samples[k] = load8(&subband_samples[k][first_slot]);
  Floats8 a[32];
  dct2<32>(samples, a);
  const int at = kPastSlots + first_slot;
  for (int i = 0; i < 16; ++i) {
    store8(&h.v[i][at], a[16 + i]);
    store8(&h.v[32 - i][at], -a[16 + i]);
  }
  store8(&h.v[16][at], Floats8{});
  store8(&h.v[48][at], -a[0]);
  for (int i = 1; i < 16; ++i) {
    store8(&h.v[32 + i][at], -a[16 - i]);
    store8(&h.v[48 + i][at], -a[i]);
  }
}

inline Shorts8 load_shorts8(const int16_t* p) {
  Shorts8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The body of one granule of one channel: 18 slots of 32 samples into
// `slots`, slot-major.
DECODER_HOT_LOOP void synthesize(SynthesisHistory& h, const float (*subband_samples)[kPaddedSlots],
                                 int16_t (*slots)[32]) {
  for (int block = 0; block < kBlocks; ++block) matrix_block(h, subband_samples, block * kLanes);

  // x[j] of slot t = sum over s of D[32s + j] U[32s + j] of slot t, where
  // the vector U takes the first half of V from even slot ages and the
  // second half from odd ones: V[j + 32 (s & 1)] of slot t - s.
  alignas(32) int16_t pcm[32][kPaddedSlots];
  for (int j = 0; j < 32; ++j) {
    Floats8 x[kBlocks] = {};
    for (int s = 0; s < 16; ++s) {
      const float* series = &h.v[j + 32 * (s & 1)][kPastSlots - s];
      const float tap = kWindow[j][s];
      for (int block = 0; block < kBlocks; ++block) x[block] += tap * load8(series + block * kLanes);
    }
    for (int block = 0; block < kBlocks; ++block) {
      const Shorts8 samples = to_pcm_samples(x[block]);
      std::memcpy(&pcm[j][block * kLanes], &samples, sizeof samples);
    }
  }

  for (auto& series : h.v) std::copy_n(series + kSlotsPerGranule, kPastSlots, series);

  // From one row per output j to one row per slot.
  for (int t0 = 0; t0 < kSlotsPerGranule; t0 += 8) {
    for (int j0 = 0; j0 < 32; j0 += 8) {
      Shorts8 rows[8];
      for (int r = 0; r < 8; ++r) rows[r] = load_shorts8(&pcm[j0 + r][t0]);
      transpose_square(rows);
      for (int r = 0; r < 8 && t0 + r < kSlotsPerGranule; ++r) {
        std::memcpy(&slots[t0 + r][j0], &rows[r], sizeof rows[r]);
      }
    }
  }
}

// Both channels' slots into the interleaved PCM of the granule.
DECODER_HOT_LOOP void interleave(const int16_t* left, const int16_t* right, int16_t* out) {
  for (int i = 0; i < kSlotsPerGranule * 32; ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
}

}  // namespace

void synthesize_granule(int channel) {
  channel &= 1;
  synthesize(history[channel], pcm_output.subband_samples, channel_slots[channel]);
  // Playback hands the processor on once per slot, as if each slot were
  // computed in turn.
  if (pcm_output.yield_each_slot) {
    for (int t = 0; t < kSlotsPerGranule; ++t) std::this_thread::yield();
  }
  if (pcm_output.output_channels != 2) {
    std::memcpy(pcm_output.pcm_buffer, channel_slots[channel], sizeof channel_slots[channel]);
  } else if (channel == 1) {
    // The frame drivers synthesize channel 0, then channel 1: the granule's
    // stereo PCM is complete once the second channel is done.
    interleave(channel_slots[0][0], channel_slots[1][0], pcm_output.pcm_buffer);
  }
}

}  // namespace decoder
