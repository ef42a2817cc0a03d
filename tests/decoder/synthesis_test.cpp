#include "decoder/synthesis.h"
#include "decoder/decoder.h"
#include "stage_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <vector>

#include <unistd.h>

#include "decoder/pcm_output.h"
#include "decoder/pcm_sample.h"
#include "decoder/synthesis_window.h"
#include "support/program.h"

namespace decoder {
namespace {

constexpr double kPi = 3.14159265358979323846;

double window(int i) { return synthesis_window_tap(i) / 65536.0; }

// The ISO/IEC 11172-3 synthesis filter as defined: matrixing into a
// 1024-entry V history, the vector U and the window D.
class DirectSynthesis {
 public:
  std::array<double, 32> slot(const std::array<double, 32>& samples) {
    std::copy_backward(v_.begin(), v_.end() - 64, v_.end());
    for (int i = 0; i < 64; ++i) {
      double sum = 0;
      for (int k = 0; k < 32; ++k) sum += std::cos((16 + i) * (2 * k + 1) * kPi / 64) * samples[k];
      v_[i] = sum;
    }
    std::array<double, 512> u{};
    for (int i = 0; i < 8; ++i) {
      for (int j = 0; j < 32; ++j) {
        u[64 * i + j] = v_[128 * i + j];
        u[64 * i + 32 + j] = v_[128 * i + 96 + j];
      }
    }
    std::array<double, 32> x{};
    for (int j = 0; j < 32; ++j) {
      for (int i = 0; i < 16; ++i) x[j] += u[j + 32 * i] * window(j + 32 * i);
    }
    return x;
  }

 private:
  std::array<double, 1024> v_{};
};

// The ISO/IEC 11172-3 analysis filter, window C = D / 32.
class DirectAnalysis {
 public:
  std::array<double, 32> slot(const double* input) {
    std::copy_backward(x_.begin(), x_.end() - 32, x_.end());
    for (int i = 0; i < 32; ++i) x_[31 - i] = input[i];
    std::array<double, 64> y{};
    for (int i = 0; i < 64; ++i) {
      for (int j = 0; j < 8; ++j) y[i] += window(i + 64 * j) / 32 * x_[i + 64 * j];
    }
    std::array<double, 32> s{};
    for (int k = 0; k < 32; ++k) {
      for (int i = 0; i < 64; ++i) s[k] += std::cos((2 * k + 1) * (i - 16) * kPi / 64) * y[i];
    }
    return s;
  }

 private:
  std::array<double, 512> x_{};
};

int16_t expected_pcm(double x) {
  double scaled = std::trunc(x * 32767);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

class SynthesisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_decoder_tables();
    pcm_output = PcmOutput{};
    clear_synthesis_history(synthesis);
  }

  static void load_slot(int channel, int slot, const std::array<double, 32>& samples) {
    for (int k = 0; k < 32; ++k)
      pcm_output.subband_samples[channel][k][slot] = static_cast<float>(samples[k]);
  }
};

// Window entries worth knowing by heart, and the mirror rule.
TEST_F(SynthesisTest, WindowTableLandmarks) {
  EXPECT_EQ(synthesis_window_tap(0), 0);
  EXPECT_EQ(synthesis_window_tap(1), -1);
  EXPECT_EQ(synthesis_window_tap(64), 213);
  EXPECT_EQ(synthesis_window_tap(128), 2037);
  EXPECT_EQ(synthesis_window_tap(192), 6574);
  EXPECT_EQ(synthesis_window_tap(256), 75038);
  EXPECT_EQ(synthesis_window_tap(448), 213);
  EXPECT_EQ(synthesis_window_tap(511), 1);
  EXPECT_EQ(synthesis_window_tap(300), -synthesis_window_tap(212));
  EXPECT_NEAR(window(256), 1.144989014, 1e-9);
}

// The prototype lowpass h[i] = D[i] (-1)^(i / 64) is smooth: every entry
// lies within rounding of a degree-8 least-squares fit through its 28
// neighbours, so a mistyped digit stands out.
TEST_F(SynthesisTest, WindowPrototypeIsSmooth) {
  auto h = [](int i) { return synthesis_window_tap(i) * ((i / 64) % 2 ? -1.0 : 1.0); };
  constexpr int kHalfWidth = 14;
  constexpr int kTerms = 9;
  for (int center = kHalfWidth; center < 512 - kHalfWidth; ++center) {
    double normal[kTerms][kTerms + 1] = {};
    for (int x = center - kHalfWidth; x <= center + kHalfWidth; ++x) {
      if (x == center) continue;
      double t = double(x - center) / kHalfWidth;
      double powers[2 * kTerms] = {1};
      for (int p = 1; p < 2 * kTerms; ++p) powers[p] = powers[p - 1] * t;
      for (int a = 0; a < kTerms; ++a) {
        for (int b = 0; b < kTerms; ++b) normal[a][b] += powers[a + b];
        normal[a][kTerms] += powers[a] * h(x);
      }
    }
    // Gauss-Jordan elimination; the fit's value at the centre is the
    // constant coefficient.
    for (int col = 0; col < kTerms; ++col) {
      for (int row = 0; row < kTerms; ++row) {
        if (row == col) continue;
        double f = normal[row][col] / normal[col][col];
        for (int c = col; c <= kTerms; ++c) normal[row][c] -= f * normal[col][c];
      }
    }
    double fitted = normal[0][kTerms] / normal[0][0];
    EXPECT_LT(std::abs(h(center) - fitted), 1.0) << "D[" << center << "]";
  }
  for (int i = 0; i < 63; ++i) EXPECT_LE(h(i + 1), h(i)) << i;
}

// Analysis followed by synthesis gives back a sine, delayed by 481 samples.
TEST_F(SynthesisTest, FilterBankNearlyReconstructs) {
  DirectAnalysis analysis;
  DirectSynthesis synthesis;
  constexpr int kSlots = 60;
  constexpr int kDelay = 481;
  std::vector<double> input(32 * kSlots);
  std::vector<double> output;
  for (size_t n = 0; n < input.size(); ++n) input[n] = 0.6 * std::sin(0.0731 * n) + 0.3 * std::sin(1.9 * n);
  for (int slot = 0; slot < kSlots; ++slot) {
    std::array<double, 32> x = synthesis.slot(analysis.slot(&input[32 * slot]));
    output.insert(output.end(), x.begin(), x.end());
  }
  double worst = 0;
  for (size_t n = kDelay + 512; n < output.size(); ++n)
    worst = std::max(worst, std::abs(output[n] - input[n - kDelay]));
  EXPECT_LT(worst, 5e-5);
}

// mpg123, as a black box, decodes a Layer II stream whose only non-zero
// sample is one impulse in subband 0. Its float output is the filter's
// impulse response, and so pins down every window tap that can reach the
// output (taps 32s + 16 of even s always meet V[16] = 0).
TEST_F(SynthesisTest, WindowAgreesWithReferenceDecoder) {
  if (!fixtures::programs_available({"mpg123"})) GTEST_SKIP() << "mpg123 is not installed";
  // MPEG-1 Layer II, 64 kbit/s, 48 kHz, mono: 192-byte frames with the 27
  // subbands of ISO/IEC 11172-3 Table B.2a.
  std::vector<char> stream;
  for (int frame = 0; frame < 3; ++frame) {
    std::vector<char> bytes(192);
    int bit = 0;
    auto put = [&](uint32_t value, int width) {
      for (int b = width - 1; b >= 0; --b, ++bit) {
        if ((value >> b) & 1) bytes[bit / 8] = static_cast<char>(bytes[bit / 8] | (0x80 >> (bit % 8)));
      }
    };
    put(0xFFFD, 16);  // sync, id 1, Layer II, no CRC
    put(4, 4);        // 64 kbit/s
    put(1, 2);        // 48 kHz
    put(0, 2);
    put(3, 2);  // single channel
    put(0, 6);
    for (int sb = 0; sb < 27; ++sb)
      put(sb == 0 ? 2 : 0, sb < 11 ? 4 : sb < 23 ? 3 : 2);  // 7 levels in subband 0
    put(2, 2);                                              // one scale factor for the frame: 2.0
    put(0, 6);
    // Code 3 of 7 levels is zero; code 4 is 2.0 x 8/7 x 0.25 = 4/7.
    for (int i = 0; i < 36; ++i) put(frame == 1 && i == 0 ? 4 : 3, 3);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  const auto path =
      std::filesystem::temp_directory_path() / ("zarnel_impulse_" + std::to_string(getpid()) + ".mp2");
  std::ofstream(path, std::ios::binary).write(stream.data(), static_cast<std::streamsize>(stream.size()));
  const fixtures::Ending reference_run =
      fixtures::run({.argv = {"mpg123", "-q", "-e", "f32", "-s", path.string()}});
  std::filesystem::remove(path);
  ASSERT_EQ(reference_run.output.size(), 3u * 1152 * sizeof(float));
  std::vector<float> decoded(3 * 1152);
  std::memcpy(decoded.data(), reference_run.output.data(), reference_run.output.size());

  DirectSynthesis reference;
  double worst = 0;
  for (int slot = 0; slot < 108; ++slot) {
    std::array<double, 32> samples{};
    if (slot == 36) samples[0] = 4.0 / 7;
    std::array<double, 32> x = reference.slot(samples);
    for (int j = 0; j < 32; ++j) worst = std::max(worst, std::abs(decoded[32 * slot + j] - x[j]));
  }
  EXPECT_LT(worst, 1e-6);
}

// Random slots on one or both channels, a granule or two at a time, with
// some loud enough to clip: every sample within one step of the defined
// filter's output, interleaved.
TEST_F(SynthesisTest, MatchesDirectSynthesisWithinOneStep) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  DirectSynthesis reference[2];
  int worst = 0;
  int clipped = 0;
  for (int round = 0; round < 12; ++round) {
    pcm_output.output_channels = round % 3 == 2 ? 1 : 2;
    const int channels = pcm_output.output_channels;
    const int granules = round % 4 < 2 ? 2 : 1;
    std::array<std::array<std::array<double, 32>, 36>, 2> expected;
    for (int channel = 0; channel < channels; ++channel) {
      double amplitude = round == 5 ? 3.0 : 0.2;
      for (int slot = 0; slot < 18 * granules; ++slot) {
        std::array<double, 32> samples;
        for (double& s : samples) s = amplitude * unit(rng) * unit(rng);
        load_slot(channel, slot, samples);
        expected[channel][slot] = reference[channel].slot(samples);
      }
    }
    synthesize_granules(synthesis, pcm_output, granules);
    for (int granule = 0; granule < granules; ++granule) {
      std::fill(std::begin(pcm_output.pcm_buffer), std::end(pcm_output.pcm_buffer), int16_t{12345});
      put_granule_pcm(synthesis, pcm_output, granule);
      for (int channel = 0; channel < channels; ++channel) {
        for (int slot = 0; slot < 18; ++slot) {
          for (int j = 0; j < 32; ++j) {
            int actual = pcm_output.pcm_buffer[(slot * 32 + j) * channels + channel];
            int want = expected_pcm(expected[channel][18 * granule + slot][j]);
            worst = std::max(worst, std::abs(actual - want));
            clipped += std::abs(want) == 32767 || want == -32768;
          }
        }
      }
      if (channels == 1) {
        EXPECT_TRUE(std::all_of(pcm_output.pcm_buffer + 576, std::end(pcm_output.pcm_buffer),
                                [](int16_t s) { return s == 12345; }));
      }
    }
  }
  EXPECT_LE(worst, 1);
  EXPECT_GT(clipped, 100);
}

// One impulse in a subband and silence after it: 18 slots of output.
TEST_F(SynthesisTest, ImpulseResponses) {
  pcm_output.output_channels = 1;
  for (int subband : {0, 13, 31}) {
    DirectSynthesis reference;
    int worst = 0;
    std::array<double, 32> impulse{};
    impulse[subband] = 0.05;
    const std::array<double, 32> silence{};
    for (int slot = 0; slot < 18; ++slot) load_slot(0, slot, slot == 0 ? impulse : silence);
    synthesize_granules(synthesis, pcm_output, 1);
    put_granule_pcm(synthesis, pcm_output, 0);
    for (int slot = 0; slot < 18; ++slot) {
      std::array<double, 32> x = reference.slot(slot == 0 ? impulse : silence);
      for (int j = 0; j < 32; ++j)
        worst = std::max(worst, std::abs(pcm_output.pcm_buffer[slot * 32 + j] - expected_pcm(x[j])));
    }
    EXPECT_LE(worst, 1) << subband;
    // The impulse has left the history after a silent granule.
    for (int slot = 0; slot < 18; ++slot) load_slot(0, slot, silence);
    synthesize_granules(synthesis, pcm_output, 1);
    put_granule_pcm(synthesis, pcm_output, 0);
  }
  // Silence in, silence out.
  EXPECT_TRUE(
      std::all_of(pcm_output.pcm_buffer, pcm_output.pcm_buffer + 32, [](int16_t s) { return s == 0; }));
}

TEST(PcmSampleTest, TruncatesTowardZeroAndClamps) {
  const struct {
    float value;
    int16_t pcm;
  } cases[] = {
      {1.0f, 32767},
      {1.5f, 32767},
      {-1.5f, -32768},
      {-0.99999f, -32766},
      {0.99999f, 32766},
      {-1.0f, -32767},
      {-32768.5f / 32767, -32768},
      {2.5f / 32767, 2},
      {-2.5f / 32767, -2},
      {0.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), -32768},
      {1e30f, 32767},
      {-1e30f, -32768},
  };
  // Eight cases a call, in every lane position.
  for (size_t first = 0; first < std::size(cases); ++first) {
    Floats8 in;
    for (int lane = 0; lane < 8; ++lane) {
      const float v = cases[(first + lane) % std::size(cases)].value;
      in[lane] = std::isnan(v) ? v : static_cast<float>(static_cast<double>(v) * 32767);
    }
    const Shorts8 out = to_pcm_samples(in);
    for (int lane = 0; lane < 8; ++lane) {
      const auto& c = cases[(first + lane) % std::size(cases)];
      EXPECT_EQ(out[lane], c.pcm) << c.value;
    }
  }
}

}  // namespace
}  // namespace decoder
