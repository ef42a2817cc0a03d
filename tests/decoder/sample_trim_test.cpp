// The silence around the encoded signal: where LAME's tag names the
// encoder's delay and padding, a file decodes to exactly the samples that
// were encoded (and the engine's length says so); without the tag, or with
// a tag that cannot be believed, it decodes as it always did.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "decoder/sample_trim.h"
#include "engine/zarnel.h"
#include "support/encoded_material.h"
#include "support/pcm_compare.h"
#include "support/program.h"
#include "support/stream_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The samples of a WAV file, as 16-bit PCM.
std::vector<int16_t> wav_samples(fixtures::EncodedMaterial& material, const std::string& wav) {
  const std::string raw = material.path("music.raw");
  if (!fixtures::run_program({"sox", wav, "-b", "16", "-e", "signed-integer", "-t", "raw", raw})) return {};
  return fixtures::read_pcm(raw);
}

class SampleTrim : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZARNEL_MESSAGES", "stderr", 1);
    if (!material_.available()) GTEST_SKIP() << "sox, lame, twolame or mpg123 not installed";
  }
  fixtures::EncodedMaterial material_;
};

TEST_F(SampleTrim, LameThreeSecondSineDecodesToItsSamples) {
  const std::string wav = material_.path("sine.wav");
  const std::string mp3 = material_.path("sine.mp3");
  ASSERT_TRUE(fixtures::synthesize(wav, 44100, 2, {"synth", "3", "sine", "440", "vol", "0.5"}));
  ASSERT_TRUE(fixtures::encode_wave({"lame", "--quiet"}, wav, mp3));
  EXPECT_EQ(fixtures::decode_offline(mp3).size() / 2, 132'300u);
  EXPECT_EQ(fixtures::reported_length(mp3), 132'300);
}

// Every kind of stream LAME tags: the decode holds as many samples as the
// music encoded, and lines up with it to the sample (which is where the
// decoder's own delay shows).
TEST_F(SampleTrim, TaggedStreamsDecodeToTheMusicEncoded) {
  struct Case {
    const char* name;
    int rate;
    int channels;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"cbr", 44100, 2, {"-b", "128"}},       {"vbr", 44100, 2, {"-V", "2"}},
      {"crc", 44100, 2, {"-p", "-b", "160"}}, {"mono", 44100, 1, {"-b", "64", "-m", "m"}},
      {"mpeg2", 22050, 2, {"-b", "64"}},      {"mpeg1-48k", 48000, 2, {"-b", "192"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> encoder = {"lame", "--quiet"};
    encoder.insert(encoder.end(), c.options.begin(), c.options.end());
    const std::string path = material_.encode(std::string(c.name) + ".mp3", c.rate, c.channels, encoder);
    ASSERT_FALSE(path.empty());
    const std::vector<int16_t> music = wav_samples(material_, material_.music(c.rate, c.channels));
    const std::vector<int16_t> pcm = fixtures::decode_offline(path);
    ASSERT_FALSE(music.empty());
    EXPECT_EQ(pcm.size(), music.size());
    EXPECT_EQ(fixtures::reported_length(path), static_cast<long>(music.size()) / c.channels);
    // The lag at which the decode is closest to the music, first channel.
    const int16_t* reference = music.data();
    const long compared = 20'000, from = 20'000;
    long best_lag = 0;
    double best = -1;
    for (long lag = -8; lag <= 8; ++lag) {
      double error = 0;
      for (long i = from; i < from + compared; ++i) {
        const double d = double(pcm[(i + lag) * c.channels]) - reference[i * c.channels];
        error += d * d;
      }
      if (best < 0 || error < best) best = error, best_lag = lag;
    }
    EXPECT_EQ(best_lag, 0) << "the decode is shifted against the music";
  }
}

// The same frames without the tag (lame -t writes no VBR header frame)
// decode as before: the encoder's and the decoder's silence stay, and the
// tagged decode is exactly that decode without them. A tag changed after
// the encoder wrote it (its check fails) is not believed; a LAME from
// before the tag gives its delay, not its padding.
TEST_F(SampleTrim, StreamsWithoutATrustedTagDecodeAsBefore) {
  const std::string tagged = material_.encode("tagged.mp3", 44100, 2, {"lame", "--quiet", "-b", "128"});
  const std::string plain = material_.encode("plain.mp3", 44100, 2, fixtures::lame({"-b", "128"}));
  ASSERT_FALSE(tagged.empty() || plain.empty());
  const std::vector<int16_t> untrimmed = fixtures::decode_offline(plain);
  const std::vector<int16_t> trimmed = fixtures::decode_offline(tagged);
  const Bytes bytes = fixtures::file_bytes(tagged);
  const long frames = static_cast<long>(untrimmed.size() / 2 / 1152);
  EXPECT_EQ(fixtures::reported_length(plain), frames * 1152);
  constexpr long kLead = 576 + decoder::kLayer3DecoderDelay;
  ASSERT_GT(untrimmed.size(), trimmed.size());
  EXPECT_TRUE(std::equal(trimmed.begin(), trimmed.end(), untrimmed.begin() + 2 * kLead));

  // The LAME tag of a 128 kbit/s stereo frame: after the header, 32 bytes
  // of side information and 120 of Xing fields.
  constexpr size_t kTag = 4 + 32 + 120;
  ASSERT_EQ(std::string(bytes.begin() + kTag, bytes.begin() + kTag + 4), "LAME");
  Bytes changed = bytes;
  changed[kTag + 22] ^= 0x10;  // the padding field, under the tag's check
  Bytes old_lame = changed;
  const std::string old_version = "LAME3.88 ";  // "LAME3.88 (beta)", in the tag's nine bytes
  std::copy(old_version.begin(), old_version.end(), old_lame.begin() + kTag);
  fixtures::TempFile changed_file(changed), old_file(old_lame);
  EXPECT_TRUE(fixtures::decode_offline(changed_file.path()) == untrimmed);
  EXPECT_EQ(fixtures::reported_length(changed_file.path()), frames * 1152);
  const std::vector<int16_t> lead_only = fixtures::decode_offline(old_file.path());
  EXPECT_TRUE(std::equal(lead_only.begin(), lead_only.end(), untrimmed.begin() + 2 * kLead) &&
              lead_only.size() == untrimmed.size() - 2 * kLead);
  EXPECT_EQ(fixtures::reported_length(old_file.path()), frames * 1152 - kLead);
}

}  // namespace
