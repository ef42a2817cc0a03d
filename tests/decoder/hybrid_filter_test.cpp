#include "decoder/hybrid_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>

#include "decoder/decoder.h"
#include "stage_records.h"

namespace decoder {
namespace {

// The filter bank's view of one channel of the decoder's records.
HybridChannel filter_of(int channel) {
  return {layer3.xr[channel], layer3.overlap[channel], layer3.overlap_extent[channel],
          pcm_output.subband_samples[channel]};
}

constexpr double kPi = 3.14159265358979323846;

// The ISO/IEC 11172-3 block windows evaluated directly in double.
double window_tap(int type, int i) {
  auto long_tap = [](int n) { return std::sin(kPi / 36 * (n + 0.5)); };
  auto short_tap = [](int n) { return std::sin(kPi / 12 * (n + 0.5)); };
  switch (type) {
    case 1: return i < 18 ? long_tap(i) : i < 24 ? 1.0 : i < 30 ? short_tap(i - 18) : 0.0;
    case 3: return i < 6 ? 0.0 : i < 12 ? short_tap(i - 6) : i < 18 ? 1.0 : long_tap(i);
    default: return long_tap(i);
  }
}

// The windowed 36 IMDCT outputs z of one subband, from the defining sums.
std::array<double, 36> direct_imdct(int type, const float* x) {
  std::array<double, 36> z{};
  if (type != 2) {
    for (int i = 0; i < 36; ++i) {
      double sum = 0;
      for (int k = 0; k < 18; ++k) sum += x[k] * std::cos(kPi / 72 * (2 * i + 1 + 18) * (2 * k + 1));
      z[i] = sum * window_tap(type, i);
    }
    return z;
  }
  for (int w = 0; w < 3; ++w) {
    for (int i = 0; i < 12; ++i) {
      double sum = 0;
      for (int k = 0; k < 6; ++k) sum += x[6 * w + k] * std::cos(kPi / 24 * (2 * i + 1 + 6) * (2 * k + 1));
      z[6 + 6 * w + i] += sum * std::sin(kPi / 12 * (i + 0.5));
    }
  }
  return z;
}

class HybridFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_decoder_tables();
    layer3 = Layer3State{};
    pcm_output = PcmOutput{};
  }
};

// Three granules in a row through both channels, every window type, even
// and odd subbands: outputs, overlap-add and frequency inversion must
// follow the defining formulas.
TEST_F(HybridFilterTest, TransformsMatchDirectFormulasAcrossGranules) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  double worst = 0;
  for (int type : {0, 1, 2, 3}) {
    for (int subband : {0, 1, 6, 31}) {
      for (int channel : {0, 1}) {
        std::array<double, 18> overlap{};
        for (auto& row : layer3.overlap[channel]) row[subband] = 0.0f;
        for (int granule = 0; granule < 3; ++granule) {
          float* x = layer3.xr[channel] + subband * 18;
          for (int k = 0; k < 18; ++k) x[k] = unit(rng);
          std::array<double, 36> z = direct_imdct(type, x);
          // Granules alternate between the two halves of the synthesis input.
          const int half = granule % 2;
          imdct_subbands(filter_of(channel), type, subband, subband + 1, half);
          for (int i = 0; i < 18; ++i) {
            double expected = z[i] + overlap[i];
            if (subband % 2 == 1 && i % 2 == 1) expected = -expected;
            const float out = pcm_output.subband_samples[channel][subband][18 * half + i];
            worst = std::max(worst, std::abs(out - expected));
            worst = std::max(worst, std::abs(layer3.overlap[channel][i][subband] - z[18 + i]));
            overlap[i] = z[18 + i];
          }
        }
      }
    }
  }
  EXPECT_LT(worst, 4e-6);
}

// Whole runs of subbands go eight at a time; a run that starts at an even
// subband other than 0 (the long part above a mixed block's first two) and
// one that ends inside a group of eight must leave the subbands outside the
// run untouched.
TEST_F(HybridFilterTest, RunsOfSubbandsMatchDirectFormulas) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  double worst = 0;
  for (int type : {0, 1, 3}) {
    for (auto [first, end] : {std::pair{0, 32}, std::pair{2, 29}}) {
      for (float& x : layer3.xr[1]) x = unit(rng);
      for (auto& row : layer3.overlap[1]) {
        for (float& o : row) o = unit(rng);
      }
      float before[18][32];
      std::memcpy(before, layer3.overlap[1], sizeof before);
      for (auto& row : pcm_output.subband_samples[1]) std::fill_n(row, 36, 7.0f);
      imdct_subbands(filter_of(1), type, first, end, 1);
      for (int sb = 0; sb < 32; ++sb) {
        const bool inside = sb >= first && sb < end;
        std::array<double, 36> z = direct_imdct(type, layer3.xr[1] + 18 * sb);
        const float* out = pcm_output.subband_samples[1][sb];
        for (int i = 0; i < 18; ++i) {
          EXPECT_EQ(out[i], 7.0f) << "granule 0 of subband " << sb;
          if (!inside) {
            EXPECT_EQ(layer3.overlap[1][i][sb], before[i][sb]) << sb;
            EXPECT_EQ(out[18 + i], 7.0f) << sb;
            continue;
          }
          double expected = (z[i] + before[i][sb]) * (sb % 2 == 1 && i % 2 == 1 ? -1 : 1);
          worst = std::max(worst, std::abs(out[18 + i] - expected));
          worst = std::max(worst, std::abs(layer3.overlap[1][i][sb] - z[18 + i]));
        }
      }
    }
  }
  EXPECT_LT(worst, 4e-6);
}

// Unit impulses on every line: the fast kernels' error for unit inputs.
TEST_F(HybridFilterTest, UnitImpulsesMatchDirectFormulas) {
  double worst = 0;
  for (int type : {0, 2}) {
    for (int k = 0; k < 18; ++k) {
      layer3 = Layer3State{};
      layer3.xr[0][k] = 1.0f;
      std::array<double, 36> z = direct_imdct(type, layer3.xr[0]);
      imdct_subbands(filter_of(0), type, 0, 1, 0);
      for (int i = 0; i < 18; ++i) {
        worst = std::max(worst, std::abs(pcm_output.subband_samples[0][0][i] - z[i]));
        worst = std::max(worst, std::abs(layer3.overlap[0][i][0] - z[18 + i]));
      }
    }
  }
  EXPECT_LT(worst, 4e-6);
}

TEST_F(HybridFilterTest, BlockShapes) {
  // Window 1's first line of a short block reaches only z[12..23].
  layer3.xr[0][6] = 1.0f;
  imdct_subbands(filter_of(0), 2, 0, 1, 0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(pcm_output.subband_samples[0][0][i], 0.0f) << i;
  for (int i = 12; i < 18; ++i) EXPECT_NE(pcm_output.subband_samples[0][0][i], 0.0f) << i;
  for (int i = 0; i < 6; ++i) EXPECT_NE(layer3.overlap[0][i][0], 0.0f) << i;
  for (int i = 6; i < 18; ++i) EXPECT_EQ(layer3.overlap[0][i][0], 0.0f) << i;

  // A start window ends in six zeros.
  for (int k = 0; k < 18; ++k) layer3.xr[1][18 + k] = 0.5f - 0.05f * k;
  imdct_subbands(filter_of(1), 1, 1, 2, 0);
  for (int i = 12; i < 18; ++i) EXPECT_EQ(layer3.overlap[1][i][1], 0.0f) << i;
}

// Flushing a subband is a transform of 18 zero lines, inversion included.
TEST_F(HybridFilterTest, FlushEqualsTransformOfZeros) {
  // Single even and odd subbands, and a run from an odd subband to the top.
  for (auto run : {std::pair{4, 5}, std::pair{5, 6}, std::pair{13, 32}}) {
    const int first = run.first;
    const int end = run.second;
    auto fill_overlap = [&] {
      for (int i = 0; i < 18; ++i) {
        for (int sb = first; sb < end; ++sb) layer3.overlap[0][i][sb] = 0.25f * (i + 1) + sb;
      }
    };
    fill_overlap();
    imdct_subbands(filter_of(0), 0, first, end, 1);
    float transformed[32][18];
    for (int sb = first; sb < end; ++sb)
      std::copy_n(pcm_output.subband_samples[0][sb] + 18, 18, transformed[sb]);
    fill_overlap();
    flush_overlap_subbands(filter_of(0), first, end, 1);
    for (int sb = first; sb < end; ++sb) {
      for (int i = 0; i < 18; ++i) {
        EXPECT_EQ(pcm_output.subband_samples[0][sb][18 + i], transformed[sb][i]) << sb << " " << i;
        EXPECT_EQ(layer3.overlap[0][i][sb], 0.0f);
      }
    }
  }
}

// Each butterfly i mixes lines 18b - 1 - i and 18b + i with
// cs_i = 1 / sqrt(1 + c_i^2) and ca_i = c_i / sqrt(1 + c_i^2).
TEST_F(HybridFilterTest, AliasButterflies) {
  const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
  for (int i = 0; i < 8; ++i) {
    layer3 = Layer3State{};
    layer3.xr[0][17 - i] = 1.0f;
    layer3.xr[0][558 + i] = 1.0f;  // the upper side of the last boundary
    reduce_aliases(layer3.xr[0], 32);
    double cs = 1 / std::sqrt(1 + c[i] * c[i]);
    double ca = c[i] / std::sqrt(1 + c[i] * c[i]);
    EXPECT_NEAR(layer3.xr[0][17 - i], cs, 1e-7) << i;
    EXPECT_NEAR(layer3.xr[0][18 + i], ca, 1e-7) << i;
    EXPECT_NEAR(layer3.xr[0][557 - i], -ca, 1e-7) << i;
    EXPECT_NEAR(layer3.xr[0][558 + i], cs, 1e-7) << i;
    EXPECT_EQ(std::count(layer3.xr[0], layer3.xr[0] + 576, 0.0f), 572) << i;
  }
  layer3 = Layer3State{};
  layer3.xr[0][17] = 1.0f;
  reduce_aliases(layer3.xr[0], 32);
  EXPECT_FLOAT_EQ(layer3.xr[0][17], 0.8574929f);
  EXPECT_FLOAT_EQ(layer3.xr[0][18], -0.5144957f);

  // Mixed blocks: only the boundary between the two long subbands.
  layer3 = Layer3State{};
  layer3.xr[0][17] = 1.0f;
  layer3.xr[0][35] = 1.0f;
  reduce_aliases(layer3.xr[0], 2);
  EXPECT_FLOAT_EQ(layer3.xr[0][17], 0.8574929f);
  EXPECT_FLOAT_EQ(layer3.xr[0][35], 1.0f);
  EXPECT_FLOAT_EQ(layer3.xr[0][36], 0.0f);
}

}  // namespace
}  // namespace decoder
