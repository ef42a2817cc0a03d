#include "decoder/requantize.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "decoder/band_tables.h"
#include "decoder/const_math.h"
#include "decoder/float_lanes.h"

namespace decoder {

namespace {

// Big values reach 15 + 8191 = 8206 with 13 linbits; larger magnitudes,
// which only a damaged stream holds, are clamped to the last entry.
constexpr int kPowerTableSize = 8207;
alignas(16) float power43_table[kPowerTableSize];

// 2^(k/4) and 2^(-k/4), k = 0..3: the fractional part of a gain exponent.
constexpr std::array<float, 4> kGainStepsUp = [] {
  double quarter = const_math::sqrt(const_math::sqrt(2.0));
  return std::array<float, 4>{1.0f, static_cast<float>(quarter), static_cast<float>(quarter * quarter),
                              static_cast<float>(quarter * quarter * quarter)};
}();
constexpr std::array<float, 4> kGainStepsDown = [] {
  double quarter = const_math::sqrt(const_math::sqrt(2.0));
  return std::array<float, 4>{1.0f, static_cast<float>(1 / quarter),
                              static_cast<float>(1 / (quarter * quarter)),
                              static_cast<float>(1 / (quarter * quarter * quarter))};
}();

// ISO/IEC 11172-3 Table B.6 pre-emphasis, per long scale factor band.
constexpr int32_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};

// ISO/IEC 11172-3 intensity stereo: the right channel's share
// 1 / (1 + tan(p pi / 12)) for positions p = 0..6.
constexpr float kIntensityRatio[7] = {1.0f, 0.7886751f, 0.6339746f, 0.5f, 0.3660254f, 0.2113249f, 0.0f};

// ISO/IEC 13818-3 intensity stereo factors io^k, io = 2^(-1/4) (row 0) or
// 2^(-1/2) (row 1), to six significant digits; only k = 0..16 is reachable.
constexpr float kLsfIntensity[2][32] = {
    {1.0f, 0.840896f, 0.707107f, 0.594604f, 0.5f, 0.420448f, 0.353553f, 0.297302f, 0.25f, 0.210224f,
     0.176777f, 0.148651f, 0.125f, 0.105112f, 0.0883883f, 0.0743254f},
    {1.0f, 0.707107f, 0.5f, 0.353553f, 0.25f, 0.176777f, 0.125f, 0.0883883f, 0.0625f, 0.0441942f, 0.03125f,
     0.0220971f, 0.015625f, 0.0110485f, 0.0078125f, 0.00552427f},
};

constexpr float kInverseSqrt2 = 0.70710678f;

// Destination of each short-block line (bitstream order: band, window,
// line) in subband order: line f of window w goes to (f / 6) 18 + 6 w + f % 6.
constexpr auto kShortReorder = [] {
  std::array<std::array<std::array<int16_t, 576>, 3>, 3> table{};
  for (int id = 0; id < 3; ++id) {
    for (int sf = 0; sf < 3; ++sf) {
      int m = 0;
      int start = 0;
      for (int band = 0; band < 13; ++band) {
        int end = short_band_end[id][sf][band];
        for (int w = 0; w < 3; ++w) {
          for (int f = start; f <= end; ++f)
            table[id][sf][m++] = static_cast<int16_t>(f / 6 * 18 + w * 6 + f % 6);
        }
        start = end + 1;
      }
    }
  }
  return table;
}();

// 2^e for the exponents gains use (|e| < 64), built from its bits.
constexpr float power_of_two(int e) { return std::bit_cast<float>(static_cast<uint32_t>(e + 127) << 23); }

// 2^(d/4) for d >= -127, else 0: a power of two times a quarter step.
constexpr float computed_gain(int d) {
  if (d < -127) return 0.0f;
  if (d >= 0) return kGainStepsUp[d & 3] * power_of_two(d >> 2);
  return kGainStepsDown[(-d) & 3] / power_of_two((-d) >> 2);
}

// The same for every exponent a frame can give (its global gain has eight
// bits, so d stays at or below 255 - 210), computed once; the first entry
// is the 0 of every exponent below -127.
constexpr int kLowestGainExponent = -128;
constexpr int kHighestGainExponent = 255 - 210;
constexpr auto kGains = [] {
  std::array<float, kHighestGainExponent - kLowestGainExponent + 1> gains{};
  for (int d = kLowestGainExponent; d <= kHighestGainExponent; ++d)
    gains[d - kLowestGainExponent] = computed_gain(d);
  return gains;
}();

inline float gain_from_exponent(int d) {
  if (d > kHighestGainExponent) return computed_gain(d);
  return kGains[std::max(d, kLowestGainExponent) - kLowestGainExponent];
}

// The gain of a long scale factor band, as long_gain gives it; inline for
// the loop over a granule's bands.
inline float band_gain(int band, int global_gain, int scalefac_scale, int scale_factor, bool preemphasis) {
  int shift = scalefac_scale + 1;
  int d = global_gain - 210 - (scale_factor << shift);
  if (preemphasis) d -= kPretab[std::clamp(band, 0, 21)] << shift;
  return gain_from_exponent(d);
}

// The band layout of the current frame; falls back to the header's own
// rows when the frame driver has not selected them.
struct Bands {
  const int32_t* long_end;
  const int32_t* short_end;
  const int16_t* reorder;
};

Bands current_bands(const Layer3State& l3) {
  const FrameHeader& h = l3.header;
  int id = rate_family(h);
  int sf = static_cast<unsigned>(h.sampling_frequency) < 3 ? h.sampling_frequency : 0;
  return {l3.cur_long_end ? l3.cur_long_end : long_band_end[id][sf],
          l3.cur_short_end ? l3.cur_short_end : short_band_end[id][sf],
          l3.cur_short_reorder ? l3.cur_short_reorder : short_reorder_row(id, sf)};
}

int clamped_count(int32_t count) { return std::clamp<int32_t>(count, 0, 576); }

bool is_short_block(const SideInfo& si, int granule, int channel) {
  return si.window_switching_flag[granule][channel] == 1 && si.block_type[granule][channel] == 2;
}

int short_band_width(const int32_t* short_end, int band) {
  return band == 0 ? short_end[0] + 1 : short_end[band] - short_end[band - 1];
}

// The first short band, at most 12, whose lines over all three windows
// reach `count`, in the sense 3 x end + 2 >= count.
int short_band_reaching(const int32_t* short_end, int count) {
  int band = 0;
  while (band < 12 && 3 * short_end[band] + 2 < count) ++band;
  return band;
}

// The first long band, at most 21, that ends at or after `line`.
int long_band_holding(const int32_t* long_end, int line) {
  int band = 0;
  while (band < 21 && long_end[band] < line) ++band;
  return band;
}

// The last non-zero line of q at or below `line`, -1 if there is none.
int last_nonzero(const int32_t* q, int line) {
  while (line >= 0 && q[line] == 0) --line;
  return line;
}

// Subbands a long block needs transformed: those holding its decoded
// lines, and the next one, into which the alias butterflies carry the last
// subband's top lines.
int long_block_subband_limit(int count) { return std::min(32, (count - 1) / 18 + 2); }

// Subbands a short block needs transformed: those holding the lines of the
// short bands its decoded lines reach (short blocks carry no alias
// butterflies).
int short_block_subband_limit(const int32_t* short_end, int count) {
  return short_end[short_band_reaching(short_end, count)] / 6 + 1;
}

// First intensity-coded line of a long-block region: the start of the band
// after the one holding the right channel's last non-zero line, or line 0
// when the right channel is silent, so that every band takes intensity.
int intensity_start(const int32_t* long_end, int last_line) {
  return last_line < 0 ? 0 : long_end[long_band_holding(long_end, last_line)] + 1;
}

// The long scale factor band of each line, from the band ends of
// ISO/IEC 11172-3 Table B.8 and its lower-sampling-frequency rows:
// [rate_family x 3 + sampling_frequency][line].
alignas(8) constexpr auto kLongBandOfLine = [] {
  std::array<std::array<uint8_t, 576>, 9> table{};
  for (int row = 0; row < 9; ++row) {
    int band = 0;
    for (int line = 0; line < 576; ++line) {
      while (band < 21 && long_band_end[row / 3][row % 3][band] < line) ++band;
      table[row][line] = static_cast<uint8_t>(band);
    }
  }
  return table;
}();

// Line i of q, scaled by its band's gain, into xr[i].
inline void dequantize_scalar(const int32_t* q, const float* band_gains, const uint8_t* band_of_line,
                              float* xr, int i) {
  const uint32_t bits = static_cast<uint32_t>(q[i]);
  const uint32_t magnitude = q[i] < 0 ? 0u - bits : bits;
  const float value =
      power43_table[std::min<uint32_t>(magnitude, kPowerTableSize - 1)] * band_gains[band_of_line[i]];
  xr[i] = std::bit_cast<float>(std::bit_cast<uint32_t>(value) ^ (bits & 0x80000000u));
}

// Lines [0, count) of q, each with the gain of its band.
DECODER_BASELINE_VERSION void dequantize_lines(const int32_t* q, const float* band_gains,
                                               const uint8_t* band_of_line, float* xr, int count) {
  for (int i = 0; i < count; ++i) dequantize_scalar(q, band_gains, band_of_line, xr, i);
}

#ifdef DECODER_AVX2_VERSION
// Eight lines at a time. Nearly all magnitudes are below 16: their powers
// are picked from two registers holding the first 16 table entries; only
// a block with a larger magnitude gathers them from the table. The gains
// are gathered from the bands' by the lines' band numbers.
DECODER_AVX2_VERSION void dequantize_lines(const int32_t* q, const float* band_gains,
                                           const uint8_t* band_of_line, float* xr, int count) {
  const __m256 low_powers = _mm256_loadu_ps(power43_table);
  const __m256 high_powers = _mm256_loadu_ps(power43_table + 8);
  const __m256i beyond_registers = _mm256_set1_epi32(~15);
  const __m256i high_half = _mm256_set1_epi32(8);
  const __m256i sign_bits = _mm256_set1_epi32(INT32_MIN);
  const __m256i last_entry = _mm256_set1_epi32(kPowerTableSize - 1);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + i));
    const __m256i magnitudes = _mm256_abs_epi32(values);
    __m256 powers;
    if (_mm256_testz_si256(magnitudes, beyond_registers)) {
      // The permutes look at the low three bits; bit 3 picks the register.
      const __m256 from_high =
          _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_and_si256(magnitudes, high_half), 28));
      powers = _mm256_blendv_ps(_mm256_permutevar8x32_ps(low_powers, magnitudes),
                                _mm256_permutevar8x32_ps(high_powers, magnitudes), from_high);
    } else {
      powers = _mm256_i32gather_ps(power43_table, _mm256_min_epu32(magnitudes, last_entry), 4);
    }
    const __m256i bands =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(band_of_line + i)));
    const __m256 scaled = _mm256_mul_ps(powers, _mm256_i32gather_ps(band_gains, bands, 4));
    const __m256 signs = _mm256_castsi256_ps(_mm256_and_si256(values, sign_bits));
    _mm256_storeu_ps(xr + i, _mm256_xor_ps(scaled, signs));
  }
  for (; i < count; ++i) dequantize_scalar(q, band_gains, band_of_line, xr, i);
}
#endif

// Long-block lines [0, to) with one gain per scale factor band; returns to.
DECODER_HOT_LOOP int dequantize_long_lines(Layer3State& l3, int granule, int channel, int to,
                                           bool preemphasis, const int32_t* long_end) {
  const SideInfo& si = l3.side_info;
  const int global_gain = si.global_gain[granule][channel];
  const int scalefac_scale = si.scalefac_scale[granule][channel];
  const int32_t* scale_factors = l3.scalefac_l[granule][channel];
  // The bands' gains first, in a loop of its own that the compiler can
  // keep simple; then each line takes its band's gain. With a global gain
  // of eight bits (as read) and scale factors of no sign, no exponent lies
  // above the table, and the loop is table look-ups without a branch,
  // which the compiler turns into vector gathers.
  float band_gains[22];
  const int shift = scalefac_scale + 1;
  if (global_gain <= 255) {
    for (int band = 0; band < 22; ++band) {
      const int emphasis = preemphasis ? kPretab[band] << shift : 0;
      const int d = global_gain - 210 - (std::max(scale_factors[band], 0) << shift) - emphasis;
      band_gains[band] = kGains[std::max(d, kLowestGainExponent) - kLowestGainExponent];
    }
  } else {
    for (int band = 0; band < 22; ++band) {
      band_gains[band] = band_gain(band, global_gain, scalefac_scale, scale_factors[band], preemphasis);
    }
  }
  // Each line takes its band's gain; the last band reaches line 575.
  const int end = std::clamp(to, 0, 576);
  int row = 0;
  while (row < 8 && long_end != long_band_end[row / 3][row % 3]) ++row;
  dequantize_lines(l3.quantized[channel], band_gains, kLongBandOfLine[row].data(), l3.xr[channel], end);
  return end;
}

// Mid and side lines [0, count) into left and right, in place.
DECODER_HOT_LOOP void mid_side_lines(float* mid_to_left, float* side_to_right, int count) {
  for (int i = 0; i < count; ++i) {
    const float mid = mid_to_left[i];
    const float side = side_to_right[i];
    mid_to_left[i] = (mid + side) * kInverseSqrt2;
    side_to_right[i] = (mid - side) * kInverseSqrt2;
  }
}

// How a line is split between the channels in joint stereo.
struct StereoRule {
  bool intensity;
  float left_factor;   // applied to the left value, intensity only
  float right_factor;  // the same for the right channel
};

constexpr StereoRule kNoIntensity{false, 1.0f, 1.0f};

// The rule for a right-channel intensity position; is_max_index is the
// band's entry in l3.is_max, or -1 where no position is illegal.
StereoRule intensity_rule(const Layer3State& l3, int position, int is_max_index) {
  if (l3.header.id == 1) {
    // 7 marks a band as not intensity coded; four-bit scale factors can
    // also carry 8..15, which have no ratio and are treated the same way.
    if (static_cast<unsigned>(position) >= 7) return kNoIntensity;
    float r = kIntensityRatio[position];
    return {true, 1.0f - r, r};
  }
  if (position < 0 || (is_max_index >= 0 && position == l3.is_max[is_max_index])) return kNoIntensity;
  const float* factors = kLsfIntensity[l3.intensity_scale & 1];
  if (position & 1) return {true, factors[std::min((position + 1) / 2, 31)], 1.0f};
  return {true, 1.0f, factors[std::min(position / 2, 31)]};
}

// The last band (long band 21, short band 12) has no position of its own:
// it continues the band below when that one lies in the intensity region;
// otherwise it takes position 0 in lower-sampling-frequency streams and
// stays plain stereo in ISO/IEC 11172-3 streams.
StereoRule last_band_rule(const Layer3State& l3, bool band_below_in_region, const StereoRule& band_below) {
  if (band_below_in_region) return band_below;
  return l3.header.id == 0 ? intensity_rule(l3, 0, -1) : kNoIntensity;
}

struct JointStereo {
  const int32_t* q0;
  const int32_t* q1;
  float* x0;
  float* x1;
  bool mid_side;

  void line(int src, int dst, float left_gain, float right_gain, const StereoRule& rule) const {
    float left = dequantize_line(q0[src], left_gain);
    if (rule.intensity) {
      x0[dst] = rule.left_factor * left;
      x1[dst] = rule.right_factor * left;
      return;
    }
    float right = dequantize_line(q1[src], right_gain);
    if (mid_side) {
      x0[dst] = (left + right) * kInverseSqrt2;
      x1[dst] = (left - right) * kInverseSqrt2;
    } else {
      x0[dst] = left;
      x1[dst] = right;
    }
  }
};

}  // namespace

void fill_power43_table() {
  // The exponent is 4/3 rounded to single precision, evaluated in double.
  const double exponent = static_cast<float>(4.0 / 3.0);
  for (int n = 0; n < kPowerTableSize; ++n) power43_table[n] = static_cast<float>(std::pow(n, exponent));
}

float long_gain(int band, int global_gain, int scalefac_scale, int scale_factor, bool preemphasis) {
  return band_gain(band, global_gain, scalefac_scale, scale_factor, preemphasis);
}

float short_gain(int global_gain, int subblock_gain, int scalefac_scale, int scale_factor) {
  return gain_from_exponent(global_gain - 210 - 8 * subblock_gain - (scale_factor << (scalefac_scale + 1)));
}

float dequantize_line(int32_t q, float gain) {
  // Values beyond the table (only in corrupt streams) saturate at its end.
  uint32_t magnitude = q > 0 ? static_cast<uint32_t>(q) : 0u - static_cast<uint32_t>(q);
  float value = power43_table[std::min<uint32_t>(magnitude, kPowerTableSize - 1)] * gain;
  return q > 0 ? value : -value;
}

const int16_t* short_reorder_row(int id, int sampling_frequency) {
  int sf = static_cast<unsigned>(sampling_frequency) < 3 ? sampling_frequency : 0;
  return kShortReorder[static_cast<unsigned>(id) < 3 ? id : 0][sf].data();
}

void requantize_channel(Layer3State& l3, int granule, int channel) {
  granule &= 1;
  channel &= 1;
  const SideInfo& si = l3.side_info;
  const Bands bands = current_bands(l3);
  const int count = clamped_count(l3.nonzero_count[channel]);
  float* xr = l3.xr[channel];

  // Subbands above the decoded lines hold zeros: the filter bank only
  // flushes their overlap.
  if (!is_short_block(si, granule, channel)) {
    l3.subband_limit[channel] = long_block_subband_limit(count);
    int end =
        dequantize_long_lines(l3, granule, channel, count, si.preflag[granule][channel] != 0, bands.long_end);
    std::fill(xr + end, xr + 576, 0.0f);
    return;
  }
  l3.subband_limit[channel] = short_block_subband_limit(bands.short_end, count);

  int m = 0;
  int band = 0;
  if (si.mixed_block_flag[granule][channel] == 1) {
    // The long part never takes pre-emphasis.
    m = dequantize_long_lines(l3, granule, channel, 36, false, bands.long_end);
    band = 3;
  }
  const int32_t* q = l3.quantized[channel];
  const int global_gain = si.global_gain[granule][channel];
  const int scalefac_scale = si.scalefac_scale[granule][channel];
  for (; m < count && band < 13; ++band) {
    int width = short_band_width(bands.short_end, band);
    for (int w = 0; w < 3; ++w) {
      float gain = short_gain(global_gain, si.subblock_gain[granule][channel][w], scalefac_scale,
                              l3.scalefac_s[granule][channel][band][w]);
      for (int j = 0; j < width; ++j, ++m) xr[bands.reorder[m]] = dequantize_line(q[m], gain);
    }
  }
  for (; m < 576; ++m) xr[bands.reorder[m]] = 0.0f;
}

int find_stereo_bounds(Layer3State& l3, int granule) {
  granule &= 1;
  const SideInfo& si = l3.side_info;
  const Bands bands = current_bands(l3);
  const int32_t* q1 = l3.quantized[1];
  const int right_count = clamped_count(l3.nonzero_count[1]);
  const int count = std::max(clamped_count(l3.nonzero_count[0]), right_count);
  const bool short_blocks = is_short_block(si, granule, 0);
  const bool mixed = short_blocks && si.mixed_block_flag[granule][0] == 1;
  const int mode_extension = l3.header.mode_extension;
  int32_t* bound = l3.stereo_bound;
  int limit;
  int mid_side;
  // The long part of a mixed block takes intensity only when no window
  // holds right-channel lines in its short bands.
  int mixed_long_bound = 36;

  if (mode_extension & 1) {
    bound[0] = bound[1] = bound[2] = -1;
    if (short_blocks) {
      // Per window, the end of the highest short band where the right
      // channel still has a non-zero line; band 0 is never examined.
      int band = short_band_reaching(bands.short_end, right_count);
      auto open = [&] { return bound[0] == -1 || bound[1] == -1 || bound[2] == -1; };
      while (open() && !(mixed && band < 3) && band >= 0) {
        int band_start = band == 0 ? 0 : bands.short_end[band - 1] + 1;
        int width = bands.short_end[band] + 1 - band_start;
        int first = 3 * band_start;
        for (int w = 0; w < 3; ++w) {
          if (bound[w] != -1) continue;
          int window_first = first + w * width;
          if (last_nonzero(q1 + window_first, width - 1) >= 0) bound[w] = bands.short_end[band] + 1;
        }
        --band;
      }
      if (mixed && band == 2) {
        if (bound[0] == -1 && bound[1] == -1 && bound[2] == -1) {
          int line = last_nonzero(q1, 35);
          bound[0] = bound[1] = bound[2] = intensity_start(bands.long_end, line);
          mixed_long_bound = bound[0];
        } else {
          for (int w = 0; w < 3; ++w) bound[w] = bound[w] == -1 ? 36 : bound[w];
        }
      }
      if (l3.header.id == 1) bound[0] = bound[1] = bound[2] = std::max({bound[0], bound[1], bound[2]});
      limit = short_block_subband_limit(bands.short_end, count);
    } else {
      int line = last_nonzero(q1, right_count);
      bound[0] = bound[1] = bound[2] = intensity_start(bands.long_end, line);
      limit = long_block_subband_limit(count);
    }
    mid_side = mode_extension == 3;
  } else {
    mid_side = mode_extension == 2;
    if (short_blocks) {
      bound[0] = bound[1] = bound[2] = 576;
      limit = short_block_subband_limit(bands.short_end, count);
    } else {
      bound[0] = bound[1] = bound[2] = count;
      limit = long_block_subband_limit(count);
    }
  }
  // A long-block right channel beside short blocks on the left still takes
  // alias butterflies into the subband above its lines.
  if (short_blocks != is_short_block(si, granule, 1))
    limit = std::max(limit, long_block_subband_limit(count));
  l3.subband_limit[0] = l3.subband_limit[1] = limit;
  l3.mixed_long_bound = mixed_long_bound;
  return mid_side;
}

void requantize_joint_stereo(Layer3State& l3, int granule) {
  granule &= 1;
  const JointStereo stereo{.q0 = l3.quantized[0],
                           .q1 = l3.quantized[1],
                           .x0 = l3.xr[0],
                           .x1 = l3.xr[1],
                           .mid_side = find_stereo_bounds(l3, granule) != 0};
  const SideInfo& si = l3.side_info;
  const Bands bands = current_bands(l3);
  const int count = std::max(clamped_count(l3.nonzero_count[0]), clamped_count(l3.nonzero_count[1]));
  const int32_t* bound = l3.stereo_bound;
  const auto& scalefac_l = l3.scalefac_l[granule];
  const auto& scalefac_s = l3.scalefac_s[granule];
  auto channel_long_gain = [&](int c, int band, bool preemphasis) {
    return long_gain(band, si.global_gain[granule][c], si.scalefac_scale[granule][c], scalefac_l[c][band],
                     preemphasis);
  };
  auto long_rule = [&](int band) { return intensity_rule(l3, scalefac_l[1][band], band); };

  if (!is_short_block(si, granule, 0)) {
    const bool pre0 = si.preflag[granule][0] != 0;
    const bool pre1 = si.preflag[granule][1] != 0;
    // Below the bound both channels are dequantized whole, then combined.
    int j = std::clamp(bound[0], 0, 576);
    dequantize_long_lines(l3, granule, 0, j, pre0, bands.long_end);
    dequantize_long_lines(l3, granule, 1, j, pre1, bands.long_end);
    if (stereo.mid_side) mid_side_lines(stereo.x0, stereo.x1, j);
    int band = long_band_holding(bands.long_end, j);
    float left_gain = channel_long_gain(0, band, pre0);
    const float right_gain = channel_long_gain(1, band, pre1);
    StereoRule rule = band < 21 ? long_rule(band) : last_band_rule(l3, false, kNoIntensity);
    for (; j < count; ++j) {
      stereo.line(j, j, left_gain, right_gain, rule);
      if (j == bands.long_end[band] && band < 21) {
        ++band;
        left_gain = channel_long_gain(0, band, pre0);
        rule = band < 21 ? long_rule(band) : last_band_rule(l3, true, rule);
      }
    }
    std::fill(stereo.x0 + j, stereo.x0 + 576, 0.0f);
    std::fill(stereo.x1 + j, stereo.x1 + 576, 0.0f);
    return;
  }

  // Short blocks whose first band already lies above the bound never set
  // a right gain; any value serves, since the right lines are zero there.
  float right_gain = 0.0f;
  int m = 0;
  int band = 0;
  if (si.mixed_block_flag[granule][0] == 1) {
    int long_band = 0;
    float left_gain = channel_long_gain(0, 0, false);
    right_gain = channel_long_gain(1, 0, false);
    StereoRule rule = long_rule(0);
    for (; m < 36; ++m) {
      stereo.line(m, m, left_gain, right_gain, m < l3.mixed_long_bound ? kNoIntensity : rule);
      if (m == bands.long_end[long_band] && long_band < 21) {
        ++long_band;
        left_gain = channel_long_gain(0, long_band, false);
        right_gain = channel_long_gain(1, long_band, false);
        rule = long_rule(long_band);
      }
    }
    band = 3;
  }
  for (; m < count && band < 13; ++band) {
    int width = short_band_width(bands.short_end, band);
    for (int w = 0; w < 3; ++w) {
      float left_gain = short_gain(si.global_gain[granule][0], si.subblock_gain[granule][0][w],
                                   si.scalefac_scale[granule][0], scalefac_s[0][band][w]);
      StereoRule rule = kNoIntensity;
      if (bands.short_end[band] < bound[w]) {
        right_gain = short_gain(si.global_gain[granule][1], si.subblock_gain[granule][1][w],
                                si.scalefac_scale[granule][1], scalefac_s[1][band][w]);
      } else if (band < 12) {
        rule = intensity_rule(l3, scalefac_s[1][band][w], band + 6);
      } else {
        bool below_in_region = bands.short_end[11] >= bound[w];
        rule = last_band_rule(l3, below_in_region, intensity_rule(l3, scalefac_s[1][11][w], 11 + 6));
      }
      for (int j = 0; j < width; ++j, ++m) stereo.line(m, bands.reorder[m], left_gain, right_gain, rule);
    }
  }
  for (; m < 576; ++m) stereo.x0[bands.reorder[m]] = stereo.x1[bands.reorder[m]] = 0.0f;
}

}  // namespace decoder
