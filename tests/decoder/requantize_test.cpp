#include "decoder/requantize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <set>

#include "decoder/band_tables.h"
#include "stage_records.h"

namespace decoder {
namespace {

constexpr float kInverseSqrt2 = 0.70710678f;

float power43(int q) { return dequantize_line(q, 1.0f); }

class RequantizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fill_power43_table();
    layer3 = Layer3State{};
    select_rate(1, 0);
    for (int c = 0; c < 2; ++c) layer3.side_info.global_gain[0][c] = 210;
  }

  static void select_rate(int id, int sampling_frequency) {
    layer3.header.id = id;
    layer3.header.sampling_frequency = sampling_frequency;
    layer3.cur_long_end = long_band_end[id][sampling_frequency];
    layer3.cur_short_end = short_band_end[id][sampling_frequency];
    layer3.cur_short_reorder = short_reorder_row(id, sampling_frequency);
  }

  static void set_short_blocks(bool mixed) {
    for (int c = 0; c < 2; ++c) {
      layer3.side_info.window_switching_flag[0][c] = 1;
      layer3.side_info.block_type[0][c] = 2;
      layer3.side_info.mixed_block_flag[0][c] = mixed;
    }
  }

  static void fill_lines(int channel, int count, int value) {
    std::fill_n(layer3.quantized[channel], count, value);
    layer3.nonzero_count[channel] = count;
  }

  static void joint_stereo(int mode_extension) {
    layer3.header.mode = 1;
    layer3.header.mode_extension = mode_extension;
    std::fill_n(&layer3.xr[0][0], 2 * 576, 99.0f);
    requantize_joint_stereo(layer3, 0);
  }
};

// Every gain exponent d: 2^(d/4) down to d = -127, exact zero below.
TEST_F(RequantizeTest, GainIsPowerOfTwoInQuarterSteps) {
  for (int d = -140; d <= 45; ++d) {
    float gain = long_gain(0, 210 + d, 0, 0, false);
    EXPECT_EQ(short_gain(210 + d + 8, 1, 0, 0), gain) << d;
    if (d < -127) {
      EXPECT_EQ(gain, 0.0f) << d;
    } else {
      EXPECT_NEAR(gain / std::exp2(d / 4.0), 1.0, 2e-7) << d;
    }
  }
  EXPECT_GT(long_gain(0, 210 - 127, 0, 0, false), 0.0f);
  EXPECT_EQ(long_gain(0, 210 - 128, 0, 0, false), 0.0f);
  // Scale factors count double with scalefac_scale 1; pre-emphasis adds
  // pretab (2 for band 15, 0 for band 10) at the same scale.
  EXPECT_EQ(long_gain(10, 210, 1, 1, true), 0.5f);
  EXPECT_EQ(long_gain(15, 210, 1, 1, true), 0.125f);
  EXPECT_EQ(long_gain(15, 210, 1, 1, false), 0.5f);
  EXPECT_EQ(short_gain(210, 2, 1, 1), 0.03125f);
}

TEST_F(RequantizeTest, DequantizeLine) {
  // The largest big value of a valid stream; beyond it values are clamped.
  const double kTop = static_cast<float>(std::pow(8206.0, 1.3333333730697632));
  const struct {
    int32_t q;
    double expected;
  } cases[] = {
      {1, 1.0},     {-8, -16.000001907348633}, {8191, 165113.546875}, {-8191, -165113.546875}, {8206, kTop},
      {8207, kTop}, {INT_MAX, kTop},           {INT_MIN, -kTop},
  };
  for (const auto& c : cases) EXPECT_EQ(dequantize_line(c.q, 1.0f), c.expected) << c.q;
  EXPECT_EQ(dequantize_line(2, 0.5f), static_cast<float>(std::pow(2.0, 1.3333333730697632)) * 0.5f);
  EXPECT_TRUE(std::signbit(dequantize_line(0, 1.0f)));
}

TEST_F(RequantizeTest, ShortReorderIsPermutationIntoSubbandOrder) {
  for (int id = 0; id < 2; ++id) {
    for (int sf = 0; sf < 3; ++sf) {
      const int16_t* row = short_reorder_row(id, sf);
      EXPECT_EQ(std::set<int>(row, row + 576).size(), 576u);
      EXPECT_EQ(*std::min_element(row, row + 576), 0);
      EXPECT_EQ(*std::max_element(row, row + 576), 575);
      // Band 3 starts at line 12 of every window in every table.
      EXPECT_EQ(row[36], 36);
      EXPECT_EQ(row[575], 575);
    }
  }
  // 44.1 kHz: bands 0 and 1 are four lines wide.
  const int16_t* row = short_reorder_row(1, 0);
  const int expected[][2] = {{0, 0}, {3, 3}, {4, 6}, {8, 12}, {12, 4}, {13, 5}, {14, 18}, {16, 10}, {20, 16}};
  for (const auto& e : expected) EXPECT_EQ(row[e[0]], e[1]) << e[0];
}

TEST_F(RequantizeTest, LongBlocksTakeOneGainPerBand) {
  for (int i = 0; i < 10; ++i) layer3.quantized[0][i] = i + 1;
  layer3.nonzero_count[0] = 10;
  layer3.scalefac_l[0][0][1] = 2;  // lines 4..7 at half gain
  std::fill_n(layer3.xr[0], 576, 7.0f);
  layer3.subband_limit[0] = 3;
  requantize_channel(layer3, 0, 0);
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(layer3.xr[0][i], power43(i + 1) * (i >= 4 && i < 8 ? 0.5f : 1.0f)) << i;
  EXPECT_TRUE(std::all_of(layer3.xr[0] + 10, layer3.xr[0] + 576, [](float x) { return x == 0.0f; }));
  // Ten lines fill subband 0; the alias butterflies reach into subband 1.
  EXPECT_EQ(layer3.subband_limit[0], 2);

  // Pre-emphasis with scalefac_scale 1: band 15 (pretab 2) a quarter of band 10.
  fill_lines(1, 576, 1);
  layer3.side_info.preflag[0][1] = 1;
  layer3.side_info.scalefac_scale[0][1] = 1;
  requantize_channel(layer3, 0, 1);
  EXPECT_EQ(layer3.xr[1][52], 1.0f);    // band 10
  EXPECT_EQ(layer3.xr[1][134], 0.25f);  // band 15
  EXPECT_EQ(layer3.xr[1][575], 1.0f);   // band 21
}

// Lines of every size, each with its band's gain: small ones, blocks of
// eight with one line of 16 or more among them, the largest value, values
// past the table's end, and a count that leaves a few lines after the last
// whole block of eight.
TEST_F(RequantizeTest, LongBlockLinesOfEveryMagnitude) {
  std::mt19937 rng(5);
  const int32_t large[] = {16, 17, 100, 8191, 8206, 8207, 100000, INT_MAX, INT_MIN};
  for (int count : {576, 293}) {
    for (int i = 0; i < count; ++i) {
      int32_t q = static_cast<int32_t>(rng() % 16);
      if (rng() % 40 == 0) q = large[rng() % std::size(large)];
      layer3.quantized[0][i] = rng() % 2 && q != INT_MIN ? -q : q;
    }
    layer3.nonzero_count[0] = count;
    for (int band = 0; band < 22; ++band) layer3.scalefac_l[0][0][band] = band % 5;
    requantize_channel(layer3, 0, 0);
    int band = 0;
    for (int i = 0; i < count; ++i) {
      if (i > layer3.cur_long_end[band]) ++band;
      const float gain = long_gain(band, 210, 0, band % 5, false);
      EXPECT_EQ(layer3.xr[0][i], dequantize_line(layer3.quantized[0][i], gain)) << i;
    }
  }
}

TEST_F(RequantizeTest, MixedBlockLongPartThenReorderedShortBands) {
  set_short_blocks(true);
  fill_lines(0, 60, 1);
  layer3.side_info.preflag[0][0] = 1;
  layer3.side_info.subblock_gain[0][0][1] = 1;  // window 1 at a quarter
  layer3.scalefac_l[0][0][7] = 1;               // lines 30..35 at 2^(-1/2)
  requantize_channel(layer3, 0, 0);
  const float* xr = layer3.xr[0];
  EXPECT_EQ(xr[29], 1.0f);
  EXPECT_EQ(xr[35], static_cast<float>(std::exp2(-0.5)));
  EXPECT_EQ(xr[36], 1.0f);   // band 3, window 0, line 12
  EXPECT_EQ(xr[42], 0.25f);  // band 3, window 1, line 12
  EXPECT_EQ(xr[48], 1.0f);   // band 3, window 2, line 12
  EXPECT_EQ(std::count_if(xr, xr + 576, [](float x) { return x != 0.0f; }), 60);
}

TEST_F(RequantizeTest, ShortBlocksUseWindowScaleFactors) {
  set_short_blocks(false);
  for (int m = 0; m < 24; ++m) layer3.quantized[0][m] = m + 1;
  layer3.nonzero_count[0] = 20;  // inside band 1: the band is finished
  layer3.scalefac_s[0][0][1][2] = 1;
  std::fill_n(layer3.xr[0], 576, 7.0f);
  requantize_channel(layer3, 0, 0);
  const int16_t* reorder = short_reorder_row(1, 0);
  for (int m = 0; m < 24; ++m) {
    EXPECT_EQ(layer3.xr[0][reorder[m]],
              power43(m + 1) * (m >= 20 ? static_cast<float>(std::exp2(-0.5)) : 1.0f))
        << m;
  }
  for (int m = 24; m < 576; ++m) EXPECT_EQ(layer3.xr[0][reorder[m]], 0.0f) << m;
}

TEST_F(RequantizeTest, MidSideBelowTheLargerCount) {
  fill_lines(0, 100, 1);
  fill_lines(1, 300, -2);
  joint_stereo(2);
  // Lines reach subband 16; the alias butterflies carry its top into 17.
  EXPECT_EQ(layer3.subband_limit[0], 18);
  EXPECT_EQ(layer3.subband_limit[1], 18);
  const float right = -power43(2);
  for (int i : {0, 99}) {
    EXPECT_EQ(layer3.xr[0][i], (1.0f + right) * kInverseSqrt2) << i;
    EXPECT_EQ(layer3.xr[1][i], (1.0f - right) * kInverseSqrt2) << i;
  }
  EXPECT_EQ(layer3.xr[0][299], right * kInverseSqrt2);
  EXPECT_EQ(layer3.xr[1][299], -right * kInverseSqrt2);
  EXPECT_EQ(layer3.xr[0][300], 0.0f);
  EXPECT_EQ(layer3.xr[1][575], 0.0f);
}

// ISO/IEC 11172-3 intensity above the right channel's last non-zero band,
// with M/S (mode_extension 3) or plain stereo (1) below it and in bands
// whose position says "not intensity coded".
TEST_F(RequantizeTest, Mpeg1IntensityAboveBound) {
  for (int mode_extension : {1, 3}) {
    SCOPED_TRACE(mode_extension);
    SetUp();
    fill_lines(0, 576, 3);
    fill_lines(1, 21, 1);
    int positions[] = {3, 0, 7, 9, 6};  // bands 6..10
    std::copy(std::begin(positions), std::end(positions), &layer3.scalefac_l[0][1][6]);
    layer3.scalefac_l[0][1][20] = 7;
    joint_stereo(mode_extension);
    EXPECT_EQ(layer3.stereo_bound[0], 24);
    EXPECT_EQ(layer3.stereo_bound[2], 24);
    EXPECT_EQ(layer3.subband_limit[0], 32);
    const float left = power43(3);
    const bool ms = mode_extension == 3;
    auto expect_stereo = [&](int line, float right) {
      EXPECT_EQ(layer3.xr[0][line], ms ? (left + right) * kInverseSqrt2 : left) << line;
      EXPECT_EQ(layer3.xr[1][line], ms ? (left - right) * kInverseSqrt2 : right) << line;
    };
    expect_stereo(20, 1.0f);
    expect_stereo(23, -0.0f);
    EXPECT_EQ(layer3.xr[0][24], 0.5f * left);
    EXPECT_EQ(layer3.xr[1][29], 0.5f * left);
    EXPECT_EQ(layer3.xr[0][30], 0.0f);
    EXPECT_EQ(layer3.xr[1][35], left);
    expect_stereo(36, -0.0f);  // position 7
    expect_stereo(44, -0.0f);  // position 9: no ratio, not intensity coded
    EXPECT_EQ(layer3.xr[0][52], left);
    EXPECT_EQ(layer3.xr[1][52], 0.0f);
    expect_stereo(399, -0.0f);  // band 20, position 7
    expect_stereo(500, -0.0f);  // band 21 continues band 20
  }
}

// ISO/IEC 13818-3 intensity: an odd position scales the left channel, an
// even one the right; a position equal to is_max is not intensity coded.
TEST_F(RequantizeTest, LsfIntensityFactors) {
  const struct {
    int scale;
    int position;
    float left;
    float right;
  } cases[] = {
      {0, 3, 0.707107f, 1.0f}, {0, 4, 1.0f, 0.707107f}, {1, 3, 0.5f, 1.0f},
      {1, 31, 0.0f, 1.0f},     {0, 0, 1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    SetUp();
    select_rate(0, 0);
    std::fill(std::begin(layer3.is_max), std::end(layer3.is_max), 63);
    layer3.is_max[2] = c.position;  // band 2 is stereo coded
    layer3.intensity_scale = c.scale;
    fill_lines(0, 576, 2);
    layer3.scalefac_l[0][1][1] = c.position;
    layer3.scalefac_l[0][1][2] = c.position;
    joint_stereo(1);
    EXPECT_EQ(layer3.stereo_bound[0], 0);  // silent right channel: every band
    const float left = power43(2);
    EXPECT_EQ(layer3.xr[0][0], left);  // band 0, position 0: both channels
    EXPECT_EQ(layer3.xr[1][0], left);
    EXPECT_EQ(layer3.xr[0][6], c.left * left);
    EXPECT_EQ(layer3.xr[1][11], c.right * left);
    EXPECT_EQ(layer3.xr[0][12], left);
    EXPECT_EQ(layer3.xr[1][12], -0.0f);
    EXPECT_EQ(layer3.xr[1][575], left);  // band 21 continues band 20, position 0
  }
}

// The right channel's lines in band 0 keep band 0 stereo coded; the bands
// above take intensity.
TEST_F(RequantizeTest, ShortBlockIntensityWithRightOnlyInBandZero) {
  set_short_blocks(false);
  fill_lines(0, 576, 1);
  fill_lines(1, 1, 5);
  for (auto& band : layer3.scalefac_s[0][1]) std::fill(std::begin(band), std::end(band), 3);
  joint_stereo(1);
  EXPECT_EQ(layer3.stereo_bound[0], 4);
  EXPECT_EQ(layer3.stereo_bound[1], 4);
  EXPECT_EQ(layer3.stereo_bound[2], 4);
  EXPECT_EQ(layer3.subband_limit[0], 32);
  EXPECT_EQ(layer3.xr[0][0], 1.0f);
  EXPECT_FLOAT_EQ(layer3.xr[1][0], power43(5) * std::exp2(-1.5f));  // its scale factor 3
  for (int i : {1, 6}) {                                            // band 0, windows 0 and 1
    EXPECT_EQ(layer3.xr[0][i], 1.0f) << i;
    EXPECT_EQ(layer3.xr[1][i], -0.0f) << i;
  }
  for (int i : {300, 575}) {
    EXPECT_EQ(layer3.xr[0][i], 0.5f) << i;
    EXPECT_EQ(layer3.xr[1][i], 0.5f) << i;
  }
}

TEST_F(RequantizeTest, ShortBlockBoundsPerWindow) {
  set_short_blocks(false);
  fill_lines(0, 576, 1);
  // At 44.1 kHz band 8 (width 14) starts at line 156, band 5 (width 8) at
  // 66: right values in band 8 window 0 and band 5 window 2.
  layer3.quantized[1][156] = 1;
  layer3.quantized[1][85] = 1;
  layer3.nonzero_count[1] = 160;
  layer3.header.id = 0;  // keeps the windows apart (ISO/IEC 13818-3)
  layer3.header.mode_extension = 1;
  find_stereo_bounds(layer3, 0);
  EXPECT_EQ(layer3.stereo_bound[0], 66);
  EXPECT_EQ(layer3.stereo_bound[1], -1);
  EXPECT_EQ(layer3.stereo_bound[2], 30);
  layer3.header.id = 1;  // one bound for all windows
  find_stereo_bounds(layer3, 0);
  EXPECT_EQ(layer3.stereo_bound[1], 66);
  EXPECT_EQ(layer3.stereo_bound[2], 66);
}

// Corrupt side information and spectra must stay inside every table.
TEST_F(RequantizeTest, SurvivesArbitraryFieldValues) {
  std::mt19937 rng(3);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 400; ++round) {
    int id = pick(0, 1);
    select_rate(id, pick(0, 2));
    SideInfo& si = layer3.side_info;
    for (int c = 0; c < 2; ++c) {
      si.global_gain[0][c] = pick(0, 255);
      si.scalefac_scale[0][c] = pick(0, 1);
      si.preflag[0][c] = pick(0, 1);
      si.window_switching_flag[0][c] = pick(0, 1);
      si.block_type[0][c] = pick(0, 3);
      si.mixed_block_flag[0][c] = pick(0, 1);
      for (int& g : si.subblock_gain[0][c]) g = pick(0, 7);
      for (int& s : layer3.scalefac_l[0][c]) s = pick(0, 31);
      for (auto& band : layer3.scalefac_s[0][c]) {
        for (int& s : band) s = pick(0, 31);
      }
      for (int& q : layer3.quantized[c]) q = pick(0, 9) == 0 ? pick(-20000, 20000) : pick(-2, 2);
      layer3.quantized[c][pick(0, 577)] = pick(0, 1) ? INT_MIN : INT_MAX;
      layer3.nonzero_count[c] = pick(-10, 700);
    }
    for (int& m : layer3.is_max) m = pick(0, 31);
    layer3.intensity_scale = pick(0, 1);
    if (pick(0, 1)) {
      requantize_channel(layer3, 0, pick(0, 1));
    } else {
      layer3.header.mode_extension = pick(0, 3);
      requantize_joint_stereo(layer3, 0);
    }
    EXPECT_GE(layer3.subband_limit[0], 1);
    EXPECT_LE(layer3.subband_limit[0], 32);
    EXPECT_TRUE(
        std::all_of(&layer3.xr[0][0], &layer3.xr[0][0] + 1152, [](float x) { return std::isfinite(x); }));
  }
}

}  // namespace
}  // namespace decoder
