// Material made at test time with sox, lame and twolame, decoded by us and
// by Debian's mpg123 as a black-box reference. The bound is the same as for
// the compliance vectors: our truncated PCM against its rounded PCM.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/encoded_material.h"
#include "support/pcm_compare.h"
#include "support/program.h"
#include "support/stream_fixtures.h"

namespace {

struct EncodeCase {
  const char* name;
  int rate;
  int channels;
  std::vector<std::string> encoder;  // program and options, before input and output
};

class ReferenceDecoder : public ::testing::TestWithParam<EncodeCase> {
 protected:
  // Layer3 and Layer2 are separate suites, so each one makes its own material and deletes it
  // afterwards. The cases within one suite share it.
  static void SetUpTestSuite() { material_ = new fixtures::EncodedMaterial; }
  static void TearDownTestSuite() {
    delete material_;
    // Clearing the pointer leaves no dangling value behind, and the next suite's setup assigns a
    // fresh object.
    material_ = nullptr;
  }
  static fixtures::EncodedMaterial* material_;
};

fixtures::EncodedMaterial* ReferenceDecoder::material_ = nullptr;

// Each case encodes a signal with its own tool settings, decodes it twice and compares the two
// decodes sample by sample. A missing tool skips the case instead of failing it.
TEST_P(ReferenceDecoder, AgreesWithMpg123) {
  if (!material_->available()) GTEST_SKIP() << "sox, lame, twolame or mpg123 not installed";
  const EncodeCase& c = GetParam();
  // An empty path is how encode reports that making or encoding the signal failed.
  const std::string stream = material_->encode(std::string(c.name) + ".mp3", c.rate, c.channels, c.encoder);
  ASSERT_FALSE(stream.empty()) << "making or encoding the test signal failed";

  const std::string reference_path = material_->path(std::string(c.name) + ".raw");
  // With -s, mpg123 writes raw 16-bit samples. With --no-gapless it keeps the encoder's delay and
  // padding, so its output covers the whole stream.
  ASSERT_TRUE(fixtures::run_program({"mpg123", "-q", "--no-gapless", "-s", stream}, reference_path));

  // An empty decode is rejected here; comparing against it would match nothing.
  std::vector<int16_t> decoded = fixtures::decode_offline(stream);
  ASSERT_FALSE(decoded.empty());
  fixtures::PcmComparison r = fixtures::compare_pcm(decoded, fixtures::read_pcm(reference_path));
  // The bounds are in 16-bit sample units: at most 2 for any single sample, and at most 0.75 as a
  // root mean square.
  EXPECT_LE(r.max_difference, 2.0);
  EXPECT_LE(r.rms_difference, 0.75);
  // The floor grows with the rate: the 16 kHz cases must compare more than 16000 samples, and the
  // 48 kHz cases more than 48000.
  EXPECT_GT(r.compared, size_t(c.rate));  // at least a second of audio compared
}

// GoogleTest finds this function by argument-dependent lookup, so a failing case is printed by its
// name rather than as raw bytes.
void PrintTo(const EncodeCase& c, std::ostream* out) { *out << c.name; }

using fixtures::lame;
using fixtures::twolame;

// The lambda turns each case name into the test-name suffix, so the names must be unique and hold
// only letters, digits and underscores. The rates cover MPEG-1 and the lower sampling frequencies.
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
    [](const auto& instance) { return std::string(instance.param.name); });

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
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
