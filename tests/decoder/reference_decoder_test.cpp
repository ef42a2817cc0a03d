// Material made at test time with sox, lame and twolame, decoded by us and
// by Debian's mpg123 as a black-box reference. The bound is the same as for
// the compliance vectors: our truncated PCM against its rounded PCM.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/pcm_compare.h"
#include "support/stream_fixtures.h"

namespace {

namespace fs = std::filesystem;

struct EncodeCase {
  const char* name;
  int rate;
  int channels;
  std::vector<std::string> encoder;  // program and options, before input and output
};

class ReferenceDecoder : public ::testing::TestWithParam<EncodeCase> {
 protected:
  static void SetUpTestSuite() {
    if (!fixtures::programs_available({"sox", "lame", "twolame", "mpg123"})) return;
    work_ = new fs::path(fs::temp_directory_path() / ("zarnel-reference-" + std::to_string(getpid())));
    fs::create_directories(*work_);
  }
  static void TearDownTestSuite() {
    if (work_) fs::remove_all(*work_);
    delete work_;
    work_ = nullptr;
  }

  // A music-like signal: plucked notes (sharp attacks, so short blocks),
  // noise bursts, a sweep against a steady tone, different in each channel.
  static std::string music(int rate, int channels) {
    std::string key = std::to_string(rate) + "-" + std::to_string(channels);
    fs::path out = *work_ / ("music-" + key + ".wav");
    if (fs::exists(out)) return out;
    const std::vector<std::vector<std::string>> parts = {
        {"synth", "1.2", "pluck", "220", "pluck", "330"},
        {"synth", "0.25", "whitenoise", "vol", "0.6"},
        {"synth", "1.2", "sine", "300-6000", "square", "440", "vol", "0.5"},
        {"synth", "0.15", "pinknoise", "vol", "0.9"},
        {"synth", "1.0", "pluck", "110", "sine", "1000", "tremolo", "8"},
    };
    std::vector<std::string> concat = {"sox"};
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string part = (*work_ / ("part-" + key + "-" + std::to_string(i) + ".wav")).string();
      std::vector<std::string> argv = {"sox", "-n", "-r", std::to_string(rate), "-c", "2", "-b", "16", part};
      argv.insert(argv.end(), parts[i].begin(), parts[i].end());
      if (!fixtures::run_program(argv)) return "";
      concat.push_back(part);
    }
    concat.insert(concat.end(), {"-c", std::to_string(channels), out.string()});
    return fixtures::run_program(concat) ? out.string() : "";
  }

  static fs::path* work_;
};

fs::path* ReferenceDecoder::work_ = nullptr;

TEST_P(ReferenceDecoder, AgreesWithMpg123) {
  if (!work_) GTEST_SKIP() << "sox, lame, twolame or mpg123 not installed";
  const EncodeCase& c = GetParam();
  std::string input = music(c.rate, c.channels);
  ASSERT_FALSE(input.empty()) << "sox could not make the test signal";

  std::string stream = (*work_ / (std::string(c.name) + ".mp3")).string();
  std::vector<std::string> encode = c.encoder;
  encode.push_back(input);
  encode.push_back(stream);
  ASSERT_TRUE(fixtures::run_program(encode)) << "encoding failed";

  std::string reference_path = (*work_ / (std::string(c.name) + ".raw")).string();
  ASSERT_TRUE(fixtures::run_program({"mpg123", "-q", "--no-gapless", "-s", stream}, reference_path));

  std::vector<int16_t> decoded = fixtures::decode_offline(stream);
  ASSERT_FALSE(decoded.empty());
  fixtures::PcmComparison r = fixtures::compare_pcm(decoded, fixtures::read_pcm(reference_path));
  EXPECT_LE(r.max_difference, 2.0);
  EXPECT_LE(r.rms_difference, 0.75);
  EXPECT_GT(r.compared, size_t(c.rate));  // at least a second of audio compared
}

void PrintTo(const EncodeCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::string> lame(std::vector<std::string> options) {
  options.insert(options.begin(), {"lame", "--quiet", "-t"});
  return options;
}

std::vector<std::string> twolame(std::vector<std::string> options) {
  options.insert(options.begin(), {"twolame", "--quiet"});
  return options;
}

INSTANTIATE_TEST_SUITE_P(
    Layer3, ReferenceDecoder,
    ::testing::Values(EncodeCase{"cbr32_mono", 44100, 1, lame({"-b", "32", "-m", "m"})},
                      EncodeCase{"cbr64_joint", 44100, 2, lame({"-b", "64", "-m", "j"})},
                      EncodeCase{"cbr128_joint", 44100, 2, lame({"-b", "128", "-m", "j"})},
                      EncodeCase{"cbr192_stereo", 48000, 2, lame({"-b", "192", "-m", "s"})},
                      EncodeCase{"cbr320_joint", 44100, 2, lame({"-b", "320", "-m", "j"})},
                      EncodeCase{"cbr96_32k", 32000, 2, lame({"-b", "96", "-m", "j"})},
                      EncodeCase{"vbr_v2", 44100, 2, lame({"-V2"})},
                      EncodeCase{"vbr_v6_mono", 44100, 1, lame({"-V6", "-m", "m"})},
                      EncodeCase{"lsf16_mono", 16000, 1, lame({"-b", "32", "-m", "m"})},
                      EncodeCase{"lsf22_joint", 22050, 2, lame({"-b", "64", "-m", "j"})},
                      EncodeCase{"lsf24_stereo", 24000, 2, lame({"-b", "96", "-m", "s"})}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Layer2, ReferenceDecoder,
    ::testing::Values(EncodeCase{"l2_32_mono_32k", 32000, 1, twolame({"-b", "32", "-m", "m"})},
                      EncodeCase{"l2_64_mono", 44100, 1, twolame({"-b", "64", "-m", "m"})},
                      EncodeCase{"l2_128_joint", 44100, 2, twolame({"-b", "128", "-m", "j"})},
                      EncodeCase{"l2_192_stereo_48k", 48000, 2, twolame({"-b", "192", "-m", "s"})},
                      EncodeCase{"l2_256_dual", 44100, 2, twolame({"-b", "256", "-m", "d"})},
                      EncodeCase{"l2_384_stereo", 44100, 2, twolame({"-b", "384", "-m", "s"})},
                      EncodeCase{"l2_lsf16", 16000, 2, twolame({"-b", "48", "-m", "j"})},
                      EncodeCase{"l2_lsf22", 22050, 1, twolame({"-b", "64", "-m", "m"})},
                      EncodeCase{"l2_lsf24", 24000, 2, twolame({"-b", "128", "-m", "s"})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
