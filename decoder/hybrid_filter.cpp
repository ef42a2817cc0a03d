#include "decoder/hybrid_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "decoder/const_math.h"
#include "decoder/float_lanes.h"
#include "decoder/pcm_output.h"

namespace decoder {

namespace {

// A complex number whose parts are floats, or eight-lane vectors when eight
// subbands are transformed at once.
template <typename T>
struct ComplexOf {
  T re;
  T im;
};

using Complex = ComplexOf<float>;

template <typename T>
inline ComplexOf<T> operator+(ComplexOf<T> a, ComplexOf<T> b) {
  return {a.re + b.re, a.im + b.im};
}
template <typename T>
inline ComplexOf<T> operator-(ComplexOf<T> a, ComplexOf<T> b) {
  return {a.re - b.re, a.im - b.im};
}
// Products always take a constant of the transform as second factor.
template <typename T>
inline ComplexOf<T> operator*(ComplexOf<T> a, Complex b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
template <typename T>
inline ComplexOf<T> scale(ComplexOf<T> a, float f) {
  return {a.re * f, a.im * f};
}

// e^(-i pi numerator / denominator), rounded to single precision.
constexpr Complex unit_root(double numerator, double denominator) {
  double angle = const_math::kPi * numerator / denominator;
  return {static_cast<float>(const_math::cos(angle)), static_cast<float>(-const_math::sin(angle))};
}

inline Floats8 reverse_lanes(Floats8 v) { return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0); }

// Alias-reduction coefficients c_i of ISO/IEC 11172-3 Table B.9.
constexpr double kAliasC[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};

// cs_i = 1 / sqrt(1 + c_i^2) of ISO/IEC 11172-3 Table B.9.
constexpr std::array<float, 8> kAliasCs = [] {
  std::array<float, 8> cs{};
  for (int i = 0; i < 8; ++i)
    cs[i] = static_cast<float>(1.0 / const_math::sqrt(1.0 + kAliasC[i] * kAliasC[i]));
  return cs;
}();

// ca_i = c_i / sqrt(1 + c_i^2) of ISO/IEC 11172-3 Table B.9.
constexpr std::array<float, 8> kAliasCa = [] {
  std::array<float, 8> ca{};
  for (int i = 0; i < 8; ++i)
    ca[i] = static_cast<float>(kAliasC[i] / const_math::sqrt(1.0 + kAliasC[i] * kAliasC[i]));
  return ca;
}();

// The DCT-IV of length N = 2M is computed as an M-point complex DFT of
// (X[2k] + i X[N-1-2k]) e^(-i pi k / N), followed by a rotation of output n
// by e^(-i pi (4n + 1) / 4N): its real part is y[2n], minus its imaginary
// part y[N-1-2n]. Long blocks need N = 18 (a 3 x 3 DFT), short ones N = 6.
template <int N>
constexpr std::array<Complex, N / 2> dct4_pre_rotation() {
  std::array<Complex, N / 2> r{};
  for (int k = 0; k < N / 2; ++k) r[k] = unit_root(k, N);
  return r;
}

template <int N>
constexpr std::array<Complex, N / 2> dct4_post_rotation() {
  std::array<Complex, N / 2> r{};
  for (int n = 0; n < N / 2; ++n) r[n] = unit_root(4 * n + 1, 4 * N);
  return r;
}

constexpr auto kPre18 = dct4_pre_rotation<18>();
constexpr auto kPost18 = dct4_post_rotation<18>();
constexpr auto kPre6 = dct4_pre_rotation<6>();
constexpr auto kPost6 = dct4_post_rotation<6>();
// Twiddles e^(-2 pi i m / 9) between the two radix-3 stages, m = 0..4.
constexpr std::array<Complex, 5> kTwiddle9 = {unit_root(0, 9), unit_root(2, 9), unit_root(4, 9),
                                              unit_root(6, 9), unit_root(8, 9)};
constexpr float kHalfSqrt3 = static_cast<float>(const_math::sqrt(3.0) / 2);

template <typename T>
inline void dft3(ComplexOf<T> a, ComplexOf<T> b, ComplexOf<T> c, ComplexOf<T>& x0, ComplexOf<T>& x1,
                 ComplexOf<T>& x2) {
  ComplexOf<T> s = b + c;
  ComplexOf<T> t = scale(b - c, kHalfSqrt3);
  ComplexOf<T> m = a - scale(s, 0.5f);
  x0 = a + s;
  x1 = {m.re + t.im, m.im - t.re};  // m - i t
  x2 = {m.re - t.im, m.im + t.re};  // m + i t
}

// y[n] = sum over k of x[k] cos(pi / 24 (2n + 1)(2k + 1)), n, k = 0..5.
inline void dct4_6(const float* x, float* y) {
  Complex u[3];
  Complex v[3];
  for (int k = 0; k < 3; ++k) u[k] = Complex{x[2 * k], x[5 - 2 * k]} * kPre6[k];
  dft3(u[0], u[1], u[2], v[0], v[1], v[2]);
  for (int n = 0; n < 3; ++n) {
    Complex p = v[n] * kPost6[n];
    y[2 * n] = p.re;
    y[5 - 2 * n] = -p.im;
  }
}

// The windows of block types 0, 1 and 3 (row 2 unused), as defined.
alignas(16) float imdct_window[4][36];
// The same with the signs of the IMDCT's symmetric extension folded in:
// the long output x[i] is +y[9+i] for i < 9 and minus a y value from there
// on, the short output +y[3+i] for i < 3 and minus a y value after.
// Each tap repeated in eight lanes, so that the eight-subband transform
// multiplies by a vector in memory instead of broadcasting the tap first.
alignas(32) float signed_long_window[4][36][kLanes];
alignas(16) float signed_short_window[12];

// The 18 values of eight neighbouring subbands, 18 apart in `rows`, as
// vectors with one subband a lane: two 8 x 8 transposes, and a third over
// values 10..17 for the last two.
[[gnu::always_inline]] inline void rows_to_lanes(const float* rows, Floats8 (&lanes)[18]) {
#pragma GCC unroll 3
  for (int k0 : {0, 8, 10}) {
    Floats8 block[kLanes];
    for (int r = 0; r < kLanes; ++r) block[r] = load8(rows + 18 * r + k0);
    transpose_8x8(block);
    for (int k = k0 == 10 ? 6 : 0; k < kLanes; ++k) lanes[k0 + k] = block[k];
  }
}

// The reverse, into eight rows `stride` apart; the third transpose writes
// values 10..15 again, unchanged.
[[gnu::always_inline]] inline void lanes_to_rows(const Floats8 (&lanes)[18], float* rows, int stride) {
#pragma GCC unroll 3
  for (int i0 : {0, 8, 10}) {
    Floats8 block[kLanes];
    std::copy_n(lanes + i0, kLanes, block);
    transpose_8x8(block);
    for (int r = 0; r < kLanes; ++r) store8(rows + stride * r + i0, block[r]);
  }
}

// The sign of the odd samples of subbands first .. first + 7, a lane each:
// frequency inversion negates them in odd subbands.
inline Floats8 inversion_signs(int first) {
  constexpr Floats8 kEvenFirst = {1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f};
  return first & 1 ? -kEvenFirst : kEvenFirst;
}

// The synthesis input of a subband's slots in a granule.
inline float* granule_samples(const HybridChannel& ch, int subband, int granule) {
  return &ch.subband_samples[subband][(granule & 1) * kSlotsPerGranule];
}

// The windowed IMDCT output z[0..35] of subbands first .. first + lanes - 1,
// one subband a lane, as `windowed`(i): the first half plus the stored
// overlap becomes the subband samples, with frequency inversion (odd
// subbands negate their odd samples); the second half is stored as the
// next overlap.
template <typename Windowed>
[[gnu::always_inline]] inline void output_lanes(const HybridChannel& ch, const Windowed& windowed, int first,
                                                int lanes, int granule) {
  const Floats8 odd_sample_signs = inversion_signs(first);
  // Fewer than eight subbands work on a copy of their overlap, padded with
  // zeros, that goes back afterwards.
  float* overlap = &ch.overlap[0][first];
  int overlap_stride = 32;
  alignas(32) float partial_overlap[18][kLanes];
  if (lanes < kLanes) {
    for (int i = 0; i < 18; ++i) {
      std::fill(std::copy_n(overlap + 32 * i, lanes, partial_overlap[i]), std::end(partial_overlap[i]), 0.0f);
    }
    overlap = partial_overlap[0];
    overlap_stride = kLanes;
  }
  Floats8 out[18];
  // Unrolled whole, so that `windowed` picks its vectors at compile time
  // and they stay in registers.
#pragma GCC unroll 18
  for (int i = 0; i < 18; ++i) {
    float* row = overlap + overlap_stride * i;
    out[i] = windowed(i) + load8(row);
    if (i & 1) out[i] *= odd_sample_signs;
    store8(row, windowed(18 + i));
  }
  float* samples = granule_samples(ch, first, granule);
  if (lanes == kLanes) return lanes_to_rows(out, samples, kPaddedSlots);
  for (int i = 0; i < 18; ++i) std::copy_n(partial_overlap[i], lanes, &ch.overlap[i][first]);
  alignas(32) float staged[kLanes][18];
  lanes_to_rows(out, staged[0], 18);
  for (int lane = 0; lane < lanes; ++lane) std::copy_n(staged[lane], 18, samples + kPaddedSlots * lane);
}

// Long blocks of eight subbands, one subband a lane: line k of subband
// lane at xr[18 lane + k], sample i of its overlap at overlap[stride i +
// lane]; the windowed IMDCT (y[n] = sum over k of x[k] cos(pi / 72 (2n + 1)
// (2k + 1)), unfolded to 36 values by the signed window: y[9..17],
// y[17..9], y[8..0], y[0..8]) plus the old overlap, with frequency
// inversion (odd subbands negate their odd samples: `odd_sample_signs`
// holds each lane's sign for them), goes to the subbands' rows of `samples`, `sample_stride`
// apart; the rest replaces the overlap.
//
// The order keeps few vectors alive: each output of the 9-point DFT's
// second stage gives two values y, and those two reach exactly two
// overlap rows: as samples (y[9..17], which add the old rows) and as the
// next overlap (y[0..8], which replace them). So each row is read and
// then written while its values are at hand.
[[gnu::always_inline]] inline void imdct_long_group(const float* xr, float* overlap, int stride,
                                                    const float (*window)[kLanes], Floats8 odd_sample_signs,
                                                    float* samples, int sample_stride) {
  using Lanes = ComplexOf<Floats8>;
  Floats8 x[18];
  rows_to_lanes(xr, x);

  // The DCT-IV as a 9-point DFT of pre-rotated pairs: its first stage,
  // three DFTs of 3 and the twiddles between the stages.
  auto pre_rotated = [&](int k) { return Lanes{x[2 * k], x[17 - 2 * k]} * kPre18[k]; };
  Lanes a[3][3];
#pragma GCC unroll 3
  for (int k2 = 0; k2 < 3; ++k2) {
    dft3(pre_rotated(k2), pre_rotated(3 + k2), pre_rotated(6 + k2), a[k2][0], a[k2][1], a[k2][2]);
  }
  a[1][1] = a[1][1] * kTwiddle9[1];
  a[1][2] = a[1][2] * kTwiddle9[2];
  a[2][1] = a[2][1] * kTwiddle9[2];
  a[2][2] = a[2][2] * kTwiddle9[4];

  Floats8 out[18];
  auto sample = [&](int i, Floats8 y) {
    out[i] = y * load8(window[i]) + load8(overlap + stride * i);
    if (i & 1) out[i] *= odd_sample_signs;
  };
  // Output n of the DFT, post-rotated: y[2n] and y[17 - 2n].
  auto take = [&](int n, Lanes v) {
    const Lanes p = v * kPost18[n];
    const Floats8 y_even = p.re;
    const Floats8 y_odd = -p.im;
    const bool even_is_sample = 2 * n >= 9;
    const int m_sample = even_is_sample ? 2 * n : 17 - 2 * n;
    const Floats8 y_sample = even_is_sample ? y_even : y_odd;
    const Floats8 y_next = even_is_sample ? y_odd : y_even;
    const int m_next = 17 - m_sample;
    sample(m_sample - 9, y_sample);
    sample(26 - m_sample, y_sample);
    store8(overlap + stride * (8 - m_next), y_next * load8(window[26 - m_next]));
    store8(overlap + stride * (m_next + 9), y_next * load8(window[m_next + 27]));
  };
#pragma GCC unroll 3
  for (int n1 = 0; n1 < 3; ++n1) {
    Lanes v0;
    Lanes v1;
    Lanes v2;
    dft3(a[0][n1], a[1][n1], a[2][n1], v0, v1, v2);
    take(n1, v0);
    take(n1 + 3, v1);
    take(n1 + 6, v2);
  }
  lanes_to_rows(out, samples, sample_stride);
}

// Long blocks of subbands first .. first + lanes - 1: fewer than eight
// work on zero-padded copies of their lines and overlap.
DECODER_HOT_LOOP void imdct_long_lanes(const HybridChannel& ch, const float (*window)[kLanes], int first,
                                       int lanes, int granule) {
  const Floats8 signs = inversion_signs(first);
  float* samples = granule_samples(ch, first, granule);
  if (lanes == kLanes) {
    return imdct_long_group(ch.xr + first * 18, &ch.overlap[0][first], 32, window, signs, samples,
                            kPaddedSlots);
  }
  alignas(32) float lines[kLanes * 18];
  std::fill(std::copy_n(ch.xr + first * 18, lanes * 18, lines), std::end(lines), 0.0f);
  alignas(32) float overlap[18][kLanes];
  for (int i = 0; i < 18; ++i) {
    std::fill(std::copy_n(&ch.overlap[i][first], lanes, overlap[i]), std::end(overlap[i]), 0.0f);
  }
  alignas(32) float staged[kLanes][18];
  imdct_long_group(lines, overlap[0], kLanes, window, signs, staged[0], 18);
  for (int i = 0; i < 18; ++i) std::copy_n(overlap[i], lanes, &ch.overlap[i][first]);
  for (int lane = 0; lane < lanes; ++lane) std::copy_n(staged[lane], 18, samples + kPaddedSlots * lane);
}

inline float inversion_sign(int subband, int i) { return (subband & i & 1) ? -1.0f : 1.0f; }

void imdct_short(const HybridChannel& ch, int subband, int granule) {
  const float* x = ch.xr + subband * 18;
  alignas(16) float z[36] = {};
  for (int w = 0; w < 3; ++w) {
    float y[6];
    dct4_6(x + 6 * w, y);
    // The 12-point IMDCT without signs: y[3..5], y[5..0], y[0..2].
    const float unsigned_out[12] = {y[3], y[4], y[5], y[5], y[4], y[3], y[2], y[1], y[0], y[0], y[1], y[2]};
    float* dst = z + 6 + 6 * w;
    for (int i = 0; i < 12; ++i) dst[i] += unsigned_out[i] * signed_short_window[i];
  }
  float* out = granule_samples(ch, subband, granule);
  for (int i = 0; i < 18; ++i) {
    float& overlap = ch.overlap[i][subband];
    out[i] = (z[i] + overlap) * inversion_sign(subband, i);
    overlap = z[18 + i];
  }
}

}  // namespace

void fill_imdct_windows() {
  // The angle steps are the single-precision constants pi/36 and pi/12.
  const double step36 = static_cast<float>(const_math::kPi / 36);
  const double step12 = static_cast<float>(const_math::kPi / 12);
  auto long_tap = [&](int i) { return static_cast<float>(std::sin(step36 * (i + 0.5))); };
  auto short_tap = [&](int i) { return static_cast<float>(std::sin(step12 * (i + 0.5))); };
  for (int i = 0; i < 36; ++i) {
    imdct_window[0][i] = long_tap(i);
    imdct_window[1][i] = i < 18 ? long_tap(i) : i < 24 ? 1.0f : i < 30 ? short_tap(i - 18) : 0.0f;
    imdct_window[3][i] = i < 6 ? 0.0f : i < 12 ? short_tap(i - 6) : i < 18 ? 1.0f : long_tap(i);
  }
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 36; ++i) {
      std::fill_n(signed_long_window[t][i], kLanes, i < 9 ? imdct_window[t][i] : -imdct_window[t][i]);
    }
  }
  for (int i = 0; i < 12; ++i) signed_short_window[i] = i < 3 ? short_tap(i) : -short_tap(i);
}

DECODER_HOT_LOOP void reduce_aliases(float* xr, int subbands) {
  const int end = std::clamp(subbands, 1, 32) * 18;
  // The eight butterflies of a boundary side by side: the lines below it
  // run downwards, so they are taken in reverse lane order.
  const Floats8 cs = load8(kAliasCs.data());
  const Floats8 ca = load8(kAliasCa.data());
  for (int boundary = 18; boundary < end; boundary += 18) {
    const Floats8 lo = reverse_lanes(load8(xr + boundary - kLanes));
    const Floats8 hi = load8(xr + boundary);
    store8(xr + boundary - kLanes, reverse_lanes(lo * cs - hi * ca));
    store8(xr + boundary, hi * cs + lo * ca);
  }
}

int long_transform_end(int end) { return std::min(32, (std::max(end, 0) + kLanes - 1) / kLanes * kLanes); }

void imdct_subbands(const HybridChannel& ch, int window_type, int first, int end, int granule) {
  int32_t& extent = ch.overlap_extent;
  extent = std::max(extent, end);
  if (window_type == 2) {
    for (int sb = first; sb < end; ++sb) imdct_short(ch, sb, granule);
    return;
  }
  const auto* window = signed_long_window[window_type & 3];
  for (int sb = first; sb < end; sb += kLanes) {
    imdct_long_lanes(ch, window, sb, std::min(kLanes, end - sb), granule);
  }
}

void flush_overlap_subbands(const HybridChannel& ch, int first, int end, int granule) {
  // Above the overlap's known extent a flush outputs silence.
  int32_t& extent = ch.overlap_extent;
  const int flushed = std::clamp(extent, first, end);
  for (int sb = flushed; sb < end; ++sb) std::fill_n(granule_samples(ch, sb, granule), 18, 0.0f);
  auto silence = [](int) { return Floats8{}; };
  for (int sb = first; sb < flushed; sb += kLanes) {
    output_lanes(ch, silence, sb, std::min(kLanes, flushed - sb), granule);
  }
  if (end >= extent) extent = std::min(extent, first);
}

}  // namespace decoder
