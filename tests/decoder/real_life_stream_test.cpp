// Files as people have them: re-tagged with covers, joined, cut short,
// with junk from a damaged download. Every song plays to its end, nothing
// bursts above the clean decode's peak, and the length the engine reports
// is the length playback gives. A seeded corpus of damaged files is held
// against mpg123 as a black box.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decoder/sample_trim.h"
#include "engine/zarnel.h"
#include "support/build_tree.h"
#include "support/encoded_material.h"
#include "support/pcm_compare.h"
#include "support/program.h"
#include "support/stream_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Where the frames of a clean MPEG-1/2 Layer II or III stream start (a walk
// of our own, independent of the decoder's).
std::vector<size_t> frame_starts(const Bytes& s, size_t from) {
  static constexpr int kBitrates[2][3][16] = {
      {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},  // MPEG-2 Layer III
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},  // MPEG-2 Layer II
       {}},
      {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},   // MPEG-1 Layer III
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},  // MPEG-1 Layer II
       {}}};
  static constexpr int kRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
  std::vector<size_t> starts;
  for (size_t at = from; at + 4 <= s.size();) {
    if (s[at] != 0xFF || (s[at + 1] & 0xE0) != 0xE0) break;
    const int id = (s[at + 1] >> 3) & 1;
    const int layer = (s[at + 1] >> 1) & 3;  // 1 Layer III, 2 Layer II
    const int rate_index = (s[at + 2] >> 2) & 3;
    if (layer == decoder::kLayerReservedCode || layer == decoder::kLayerICode || rate_index == 3) break;
    const int kbps = kBitrates[id][layer - 1][s[at + 2] >> 4];
    const int rate = kRates[id][rate_index];
    if (kbps == 0) break;
    const int factor = (id == 0 && layer == decoder::kLayerIIICode) ? 72000 : 144000;
    starts.push_back(at);
    at += static_cast<size_t>(factor * kbps / rate + ((s[at + 2] >> 1) & 1));
  }
  return starts;
}

Bytes id3v2_tag(const Bytes& body, bool plain_size = false, bool footer = false) {
  const auto n = static_cast<uint32_t>(body.size());
  Bytes size = plain_size ? Bytes{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)}
                          : Bytes{uint8_t((n >> 21) & 127), uint8_t((n >> 14) & 127), uint8_t((n >> 7) & 127),
                                  uint8_t(n & 127)};
  Bytes tag = {'I', 'D', '3', uint8_t(footer ? 4 : 3), 0, uint8_t(footer ? 0x10 : 0)};
  fixtures::append(tag, size);
  fixtures::append(tag, body);
  if (footer) {
    fixtures::append(tag, {'3', 'D', 'I', 4, 0, 0x10});
    fixtures::append(tag, size);
  }
  return tag;
}

// Bytes like a compressed picture's: random, with many 0xFF 0xFB pairs
// (each the start of a valid-looking MPEG-1 Layer III header).
Bytes cover_art(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(random());
  for (size_t i = 0; i + 1 < size; i += 97) bytes[i] = 0xFF, bytes[i + 1] = 0xFB;
  return bytes;
}

Bytes ape_tag(size_t items) {
  auto footer = [items](uint32_t flags) {
    Bytes f = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07, 0, 0};  // version 2000
    const auto size = static_cast<uint32_t>(items + 32);
    for (uint32_t v : {size, 1u, flags}) {
      for (int k = 0; k < 4; ++k) f.push_back(uint8_t(v >> (8 * k)));
    }
    f.resize(32, 0);
    return f;
  };
  Bytes tag = footer(0xA0000000u);  // the header: has header, is header
  fixtures::append(tag, cover_art(items, 3));
  fixtures::append(tag, footer(0x80000000u));
  return tag;
}

Bytes id3v1_tag() {
  Bytes tag(128, 'x');
  tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
  return tag;
}

// Junk that holds a header of every kind the search must not stop at or
// take: Layer I, free format, reserved rate, and a valid MPEG-1 header.
Bytes junk(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  const Bytes headers[] = {
      {0xFF, 0xFF, 0x90, 0x44}, {0xFF, 0xFB, 0x00, 0x44}, {0xFF, 0xFB, 0x9C, 0x44}, {0xFF, 0xFB, 0x90, 0x44}};
  for (size_t i = 0; i < std::size(headers) && 16 * i + 4 <= size; ++i) {
    std::copy(headers[i].begin(), headers[i].end(), bytes.begin() + 16 * i);
  }
  return bytes;
}

int16_t peak(const std::vector<int16_t>& pcm) {
  int peak = 0;
  for (int16_t s : pcm) peak = std::max(peak, std::abs(int{s}));
  return static_cast<int16_t>(peak);
}

size_t full_scale_samples(const std::vector<int16_t>& pcm) {
  return static_cast<size_t>(
      std::count_if(pcm.begin(), pcm.end(), [](int16_t s) { return s >= 32767 || s <= -32767; }));
}

// A stream the material encodes: its file name, sampling rate and encoder
// command.
struct Encoding {
  const char* name;
  int rate;
  std::vector<std::string> encoder;
};

class RealLifeStreams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("ZARNEL_MESSAGES", "stderr", 1);
    material_ = new fixtures::EncodedMaterial;
  }
  static void TearDownTestSuite() {
    delete material_;
    material_ = nullptr;
  }
  void SetUp() override {
    if (!material_->available()) GTEST_SKIP() << "sox, lame, twolame or mpg123 not installed";
  }
  static fixtures::EncodedMaterial* material_;
};

fixtures::EncodedMaterial* RealLifeStreams::material_ = nullptr;

// Clean encodings: the engine's length is exactly what decoding gives, and
// the VBR header frame is not played; where LAME's tag names the
// encoder's delay and padding, only the encoded samples are (mpg123
// trims them too).
TEST_F(RealLifeStreams, LengthIsWhatPlaybackGives) {
  const Encoding streams[] = {
      {"cbr-info.mp3", 44100, {"lame", "--quiet", "-b", "128"}},
      {"vbr-xing.mp3", 44100, {"lame", "--quiet", "-V", "2"}},
      {"vbr-no-header.mp3", 44100, fixtures::lame({"-V", "2"})},
      {"vbr-crc-xing.mp3", 44100, {"lame", "--quiet", "-p", "-V", "4"}},
      {"cbr-no-header.mp3", 48000, fixtures::lame({"-b", "96"})},
      {"mpeg2-22khz.mp3", 22050, {"lame", "--quiet", "-b", "64"}},
      {"layer2.mp2", 44100, fixtures::twolame({"-b", "192"})},
  };
  for (const Encoding& c : streams) {
    SCOPED_TRACE(c.name);
    const std::string path = material_->encode(c.name, c.rate, 2, c.encoder);
    ASSERT_FALSE(path.empty());
    const std::vector<int16_t> pcm = fixtures::decode_offline(path);
    EXPECT_EQ(fixtures::reported_length(path), static_cast<long>(pcm.size() / 2));
    const std::string reference = material_->path("reference.raw");
    ASSERT_TRUE(fixtures::run_program({"mpg123", "-q", "-s", path}, reference));
    EXPECT_EQ(pcm.size(), fixtures::read_pcm(reference).size()) << "mpg123 plays no more and no less";
  }
}

// Damaged and re-tagged copies of one VBR file (with its Xing frame) and
// one CBR file: what each must still do.
TEST_F(RealLifeStreams, DamagedAndRetaggedFilesPlayThrough) {
  const std::string vbr_path = material_->encode("vbr.mp3", 44100, 2, {"lame", "--quiet", "-V", "2"});
  const std::string cbr_path = material_->encode("cbr.mp3", 44100, 2, {"lame", "--quiet", "-b", "128"});
  const std::string lsf_path = material_->encode("lsf.mp3", 22050, 2, fixtures::lame({"-b", "64"}));
  ASSERT_FALSE(vbr_path.empty() || cbr_path.empty() || lsf_path.empty());
  const Bytes vbr = fixtures::file_bytes(vbr_path);
  const Bytes cbr = fixtures::file_bytes(cbr_path);
  const Bytes lsf = fixtures::file_bytes(lsf_path);
  const std::vector<int16_t> vbr_pcm = fixtures::decode_offline(vbr_path);
  const std::vector<int16_t> cbr_pcm = fixtures::decode_offline(cbr_path);
  const std::vector<int16_t> lsf_pcm = fixtures::decode_offline(lsf_path);
  const int16_t loudest = std::max(peak(vbr_pcm), peak(cbr_pcm));
  constexpr size_t kFrame = 2 * 1152;  // samples of a stereo MPEG-1 frame
  // The clean decodes of the files with LAME's tag start this many
  // samples into their first frame (the encoder's and decoder's delay).
  constexpr size_t kLameLead = 2 * (576 + decoder::kLayer3DecoderDelay);

  enum class Expect {
    Identical,    // exactly the clean decode
    SameLength,   // as many samples as the clean decode, none louder
    Concatenated  // both songs, one after the other
  };
  struct Case {
    const char* name;
    std::function<Bytes()> build;
    Expect expect;
    const std::vector<int16_t>* clean;
    size_t frames_lost = 0;  // frames the damage may take with it
  };
  auto with = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) fixtures::append(out, p);
    return out;
  };
  auto insert_at_frames = [](const Bytes& stream, const Bytes& bytes, std::initializer_list<size_t> frames,
                             size_t offset_in_frame) {
    const std::vector<size_t> starts = frame_starts(stream, 0);
    Bytes out = stream;
    for (auto it = std::rbegin(frames); it != std::rend(frames); ++it) {
      const size_t at = starts.at(*it) + offset_in_frame;
      out.insert(out.begin() + static_cast<long>(at), bytes.begin(), bytes.end());
    }
    return out;
  };
  // Side information bits 21..32 of the first granule: its part2_3_length.
  auto corrupt_side_info = [](Bytes stream, size_t frame) {
    const size_t at = frame_starts(stream, 0).at(frame) + 4;
    stream[at + 2] |= 0x07, stream[at + 3] = 0xFF;  // far past the frame
    return stream;
  };

  const Case cases[] = {
      {"two ID3v2 tags, the second with a cover",
       [&] {
         return with({id3v2_tag(Bytes(100)), id3v2_tag(cover_art(30000, 1)), vbr});
       },
       Expect::Identical, &vbr_pcm},
      {"an ID3v2 size written as a plain integer",
       [&] {
         return with({id3v2_tag(cover_art(5000, 2), true), vbr});
       },
       Expect::Identical, &vbr_pcm},
      {"APE and ID3v1 tags at the end",
       [&] {
         return with({cbr, ape_tag(2000), id3v1_tag()});
       },
       Expect::Identical, &cbr_pcm},
      {"an ID3v2 tag with a cover appended",
       [&] {
         return with({cbr, id3v2_tag(cover_art(9000, 4))});
       },
       Expect::Identical, &cbr_pcm},
      {"a footed ID3v2 tag and ID3v1 appended",
       [&] {
         return with({cbr, id3v2_tag(cover_art(9000, 5), false, true), id3v1_tag()});
       },
       Expect::Identical, &cbr_pcm},
      {"two tagged files joined",
       [&] {
         return with({id3v2_tag(cover_art(4000, 6)), vbr, id3v2_tag(cover_art(7000, 7)), cbr});
       },
       Expect::Concatenated, &vbr_pcm},
      {"junk with false headers between frames (main data reaching back past it)",
       [&] {
         return insert_at_frames(vbr, junk(2000, 8), {40, 90, 130}, 0);
       },
       Expect::SameLength, &vbr_pcm, 12},
      {"junk inside frames",
       [&] {
         return insert_at_frames(cbr, junk(700, 9), {30, 120}, 200);
       },
       Expect::SameLength, &cbr_pcm, 8},
      {"an MPEG-1 header in the junk of a 22.05 kHz stream",
       [&] { return insert_at_frames(lsf, junk(300, 10), {50}, 0); }, Expect::SameLength, &lsf_pcm, 4},
      {"part2_3_length past the frame", [&] { return corrupt_side_info(cbr, 60); }, Expect::SameLength,
       &cbr_pcm, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempFile file(c.build());
    const std::vector<int16_t> pcm = fixtures::decode_offline(file.path());
    const long length = fixtures::reported_length(file.path());
    switch (c.expect) {
      case Expect::Identical:
        EXPECT_TRUE(pcm == *c.clean) << pcm.size() << " samples against " << c.clean->size();
        break;
      case Expect::SameLength: {
        const size_t frame = c.clean == &lsf_pcm ? kFrame / 2 : kFrame;
        EXPECT_EQ(pcm.size(), c.clean->size()) << "plays to the end, every frame counted";
        EXPECT_LE(peak(pcm), peak(*c.clean)) << "no burst";
        // The damage is muted: beyond a few frames the music is the clean
        // decode's. Frames are compared where they lie in the decode.
        const size_t lead = c.clean == &lsf_pcm ? 0 : kLameLead;
        size_t differing = 0;
        for (size_t i = 0, end = (frame - lead % frame) % frame; i < std::min(pcm.size(), c.clean->size());
             i = end, end += frame) {
          if (end == 0) continue;
          if (!std::equal(pcm.begin() + long(i), pcm.begin() + long(std::min(end, pcm.size())),
                          c.clean->begin() + long(i))) {
            ++differing;
          }
        }
        EXPECT_LE(differing, c.frames_lost) << "frames that differ from the clean decode";
        break;
      }
      case Expect::Concatenated:
        // The encoder's silence at the join inside the file stays: the
        // first song's padding and the second's delay and padding, under
        // three frames in all.
        EXPECT_GE(pcm.size(), vbr_pcm.size() + cbr_pcm.size()) << "both songs play";
        EXPECT_LT(pcm.size(), vbr_pcm.size() + cbr_pcm.size() + 3 * kFrame) << "both songs play";
        EXPECT_LE(peak(pcm), loudest);
        break;
    }
    EXPECT_EQ(length, static_cast<long>(pcm.size() / 2)) << "the length is what playback gives";
  }
}

// The length of a file whose VBR header lies, or that has none, comes from
// the frames themselves; a VBRI header counts like a Xing header; a last
// frame cut short is dropped, never decoded from stale reservoir bytes.
TEST_F(RealLifeStreams, LengthsOfUntrustworthyHeaders) {
  const std::string vbr_path = material_->encode("vbr.mp3", 44100, 2, {"lame", "--quiet", "-V", "2"});
  const std::string plain_path = material_->encode("plain.mp3", 44100, 2, fixtures::lame({"-V", "2"}));
  ASSERT_FALSE(vbr_path.empty() || plain_path.empty());
  const Bytes vbr = fixtures::file_bytes(vbr_path);
  const Bytes plain = fixtures::file_bytes(plain_path);
  const long frames = static_cast<long>(frame_starts(plain, 0).size());

  Bytes absurd = vbr;  // a Xing frame count of a hundred million
  const size_t xing = 36;
  absurd[xing + 8] = 0x05, absurd[xing + 9] = 0xF5, absurd[xing + 10] = 0xE1, absurd[xing + 11] = 0x00;

  // A VBRI header frame (32 bytes after the header, at 128 kbit/s) before the audio.
  Bytes vbri = fixtures::silent_frame(fixtures::FrameSpec{});
  const Bytes fields = {'V',
                        'B',
                        'R',
                        'I',
                        0,
                        1,
                        0,
                        0,
                        0,
                        50,
                        uint8_t(plain.size() >> 24),
                        uint8_t(plain.size() >> 16),
                        uint8_t(plain.size() >> 8),
                        uint8_t(plain.size()),
                        uint8_t(frames >> 24),
                        uint8_t(frames >> 16),
                        uint8_t(frames >> 8),
                        uint8_t(frames)};
  std::copy(fields.begin(), fields.end(), vbri.begin() + 36);
  fixtures::append(vbri, plain);

  const std::vector<size_t> starts = frame_starts(plain, 0);
  Bytes cut(plain.begin(), plain.begin() + static_cast<long>(starts.back() + 100));

  struct Case {
    const char* name;
    Bytes bytes;
    long expected_frames;
  };
  const Case cases[] = {
      {"absurd Xing count", absurd, frames},
      {"VBRI header", vbri, frames},
      {"last frame cut short", cut, frames - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempFile file(c.bytes);
    const std::vector<int16_t> pcm = fixtures::decode_offline(file.path());
    EXPECT_EQ(fixtures::reported_length(file.path()), c.expected_frames * 1152);
    EXPECT_EQ(static_cast<long>(pcm.size() / 2), c.expected_frames * 1152);
  }
  // The cut frame is not decoded from what the reservoir held before.
  fixtures::TempFile file(cut);
  const std::vector<int16_t> whole = fixtures::decode_offline(plain_path);
  const std::vector<int16_t> pcm = fixtures::decode_offline(file.path());
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), whole.begin()));
}

// Seeded damage (junk blocks of 50 to 2,000 bytes, cut files, flipped
// bytes) against mpg123: never shorter by more than three frames, never
// more samples at full scale. Bit flips in data no CRC protects decode as
// whatever they say in both decoders, so there the full-scale counts may
// differ by a few per cent either way.
TEST_F(RealLifeStreams, DamagedCorpusAgainstMpg123) {
  // At half level, so that the clean decodes hold no sample at full scale.
  const Encoding sources[] = {
      {"corpus-vbr.mp3", 44100, {"lame", "--quiet", "--scale", "0.5", "-V", "2"}},
      {"corpus-cbr.mp3", 44100, fixtures::lame({"--scale", "0.5", "-b", "128"})},
      {"corpus-lsf.mp3", 22050, fixtures::lame({"--scale", "0.5", "-b", "64"})},
      {"corpus-l2.mp2", 44100, fixtures::twolame({"--scale", "0.5", "-b", "192"})},
  };
  std::mt19937 random(20261213);
  auto below = [&random](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); };
  size_t mpg123_stopped_early = 0;
  for (const Encoding& source : sources) {
    const std::string path = material_->encode(source.name, source.rate, 2, source.encoder);
    ASSERT_FALSE(path.empty());
    const Bytes clean = fixtures::file_bytes(path);
    ASSERT_EQ(full_scale_samples(fixtures::decode_offline(path)), 0u);
    const size_t frame_samples = 2 * (source.rate < 32000 ? 576 : 1152);
    for (int round = 0; round < 12; ++round) {
      Bytes bytes = clean;
      const int kind = round % 3;
      if (kind == 0) {
        for (size_t blocks = 1 + below(4); blocks > 0; --blocks) {
          const size_t at = below(bytes.size());
          const Bytes block = cover_art(50 + below(1951), static_cast<uint32_t>(random()));
          bytes.insert(bytes.begin() + static_cast<long>(at), block.begin(), block.end());
        }
      } else if (kind == 1) {
        bytes.resize(bytes.size() / 2 + below(bytes.size() / 2));
      } else {
        for (size_t flips = 1 + below(40); flips > 0; --flips)
          bytes[below(bytes.size())] ^= uint8_t(1u << below(8));
      }
      SCOPED_TRACE(std::string(source.name) + " round " + std::to_string(round));
      fixtures::TempFile file(bytes);
      const std::vector<int16_t> ours = fixtures::decode_offline(file.path());
      const std::string reference = material_->path("corpus.raw");
      fixtures::run_program({"mpg123", "-q", "--no-gapless", "-s", file.path()}, reference);
      const std::vector<int16_t> theirs = fixtures::read_pcm(reference);
      EXPECT_GE(ours.size() + 3 * frame_samples, theirs.size()) << "shorter than mpg123's";
      const size_t allowed = kind == 2 ? full_scale_samples(theirs) / 8 + frame_samples / 4 : 0;
      EXPECT_LE(full_scale_samples(ours), full_scale_samples(theirs) + allowed) << "louder than mpg123's";
      if (theirs.size() + 3 * frame_samples < ours.size() && kind == 0) ++mpg123_stopped_early;
    }
  }
  RecordProperty("mpg123_stopped_early", static_cast<int>(mpg123_stopped_early));
}

// Whether the four bytes at `at` look like a header of Layer I or of free
// format: what a file cut at an arbitrary byte may begin with.
bool false_layer1_or_free_format_header(const Bytes& s, size_t at) {
  if (at + 4 > s.size() || s[at] != 0xFF || (s[at + 1] & 0xF0) != 0xF0) return false;
  const int layer = (s[at + 1] >> 1) & 3;
  const int bitrate_index = s[at + 2] >> 4;
  const int rate_index = (s[at + 2] >> 2) & 3;
  return rate_index != 3 && bitrate_index != 15 &&
         (layer == decoder::kLayerICode || (layer != decoder::kLayerReservedCode && bitrate_index == 0));
}

// Bytes read by this process so far (reads served by the page cache too).
int64_t bytes_read_so_far() {
  std::FILE* io = std::fopen("/proc/self/io", "r");
  if (io == nullptr) return -1;
  char line[128];
  int64_t bytes = -1;
  while (std::fgets(line, sizeof line, io)) {
    if (std::sscanf(line, "rchar: %ld", &bytes) == 1) break;
  }
  std::fclose(io);
  return bytes;
}

// Copies cut at many offsets, some of them on a false Layer I or
// free-format header in the middle of a frame: every copy opens and plays
// its frames, as mpg123 does (at most three frames shorter).
TEST_F(RealLifeStreams, CopiesCutAtAnyByteOpenAndPlay) {
  const Encoding sources[] = {
      {"cut-vbr.mp3", 44100, {"lame", "--quiet", "-V", "2"}},
      {"cut-cbr.mp3", 44100, fixtures::lame({"-b", "128"})},
      {"cut-lsf.mp3", 22050, fixtures::lame({"-b", "64"})},
      {"cut-l2.mp2", 44100, fixtures::twolame({"-b", "192"})},
  };
  size_t false_headers = 0;
  for (const Encoding& source : sources) {
    const std::string path = material_->encode(source.name, source.rate, 2, source.encoder);
    ASSERT_FALSE(path.empty());
    const Bytes whole = fixtures::file_bytes(path);
    std::vector<size_t> cuts;
    for (size_t k = 1; k <= 24; ++k) cuts.push_back(whole.size() * k / 50 + k * 7);
    for (size_t at = 0; at < whole.size() / 2 && cuts.size() < 32; ++at) {
      if (false_layer1_or_free_format_header(whole, at)) cuts.push_back(at), ++false_headers;
    }
    const size_t frame_samples = 2 * (source.rate < 32000 ? 576 : 1152);
    for (size_t cut : cuts) {
      SCOPED_TRACE(std::string(source.name) + " cut at " + std::to_string(cut));
      fixtures::TempFile file(Bytes(whole.begin() + static_cast<long>(cut), whole.end()));
      EXPECT_GT(fixtures::reported_length(file.path()), 0) << "refused";
      const std::vector<int16_t> ours = fixtures::decode_offline(file.path());
      const std::string reference = material_->path("cut.raw");
      fixtures::run_program({"mpg123", "-q", "--no-gapless", "-s", file.path()}, reference);
      const std::vector<int16_t> theirs = fixtures::read_pcm(reference);
      EXPECT_GE(ours.size() + 3 * frame_samples, theirs.size()) << "shorter than mpg123's";
    }
  }
  EXPECT_GT(false_headers, 0u) << "the material holds no false header to cut at";
}

// The 8, 11.025 and 12 kHz extension of the lower sampling frequencies:
// each rate's own scale factor bands, within 2 LSB of mpg123 and as long.
TEST_F(RealLifeStreams, LowestSamplingRatesDecodeAsMpg123Does) {
  const Encoding streams[] = {
      {"mpeg25-8k.mp3", 44100, {"lame", "--quiet", "--resample", "8", "-b", "24"}},
      {"mpeg25-11k.mp3", 44100, {"lame", "--quiet", "--resample", "11.025", "-b", "32"}},
      {"mpeg25-12k.mp3", 44100, {"lame", "--quiet", "--resample", "12", "-V", "4"}},
  };
  for (const Encoding& c : streams) {
    SCOPED_TRACE(c.name);
    const std::string path = material_->encode(c.name, c.rate, 2, c.encoder);
    ASSERT_FALSE(path.empty());
    const std::vector<int16_t> ours = fixtures::decode_offline(path);
    const std::string reference = material_->path("reference.raw");
    ASSERT_TRUE(fixtures::run_program({"mpg123", "-q", "-s", path}, reference));
    const std::vector<int16_t> theirs = fixtures::read_pcm(reference);
    const fixtures::PcmComparison d = fixtures::compare_pcm(ours, theirs);
    std::printf("%s: %zu samples against %zu, max %.2f, rms %.3f\n", c.name, d.decoded, d.reference,
                d.max_difference, d.rms_difference);
    EXPECT_EQ(ours.size(), theirs.size());
    EXPECT_LE(d.max_difference, 2.0);
    EXPECT_EQ(fixtures::reported_length(path), static_cast<long>(ours.size() / 2));
  }
}

// zarnel-play --info's length against the samples zarnel-play --decode
// writes, within one frame, on streams longer than the open walks: at one
// rate, with and without VBR headers, and long tagged files joined (covers
// and ID3v1 tags between the songs, a second song at another rate, each
// song with its LAME header), which once lost frames to an estimate from
// the size; and on every compliance vector. A stream one refuses, the
// other refuses too.
TEST_F(RealLifeStreams, InformationLengthIsWhatDecodingWrites) {
  const std::string player = fixtures::program_path("zarnel-play");
  // About forty seconds each: more than openmp3 walks at 128 kbit/s.
  const std::string plain =
      material_->encode_repeated("long-plain.mp3", 44100, 2, 10, fixtures::lame({"-b", "128"}));
  const std::string slower =
      material_->encode_repeated("long-slower.mp3", 44100, 2, 10, fixtures::lame({"-b", "96"}));
  const std::string with_lame_tag =
      material_->encode_repeated("long-lame.mp3", 44100, 2, 10, {"lame", "--quiet", "-b", "128"});
  const std::string vbr =
      material_->encode_repeated("long-vbr.mp3", 44100, 2, 10, {"lame", "--quiet", "-V", "4"});
  const std::string lsf =
      material_->encode_repeated("long-lsf.mp3", 22050, 2, 10, fixtures::lame({"-b", "64"}));
  ASSERT_FALSE(plain.empty() || slower.empty() || with_lame_tag.empty() || vbr.empty() || lsf.empty());
  auto tagged = [](const std::string& path, uint32_t seed) {
    Bytes bytes = id3v2_tag(cover_art(9000, seed));
    fixtures::append(bytes, fixtures::file_bytes(path));
    fixtures::append(bytes, id3v1_tag());
    return bytes;
  };
  auto joined = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) fixtures::append(out, p);
    return out;
  };
  std::vector<std::pair<std::string, std::unique_ptr<fixtures::TempFile>>> files;
  auto add = [&files](const std::string& name, const Bytes& bytes) {
    files.emplace_back(name, std::make_unique<fixtures::TempFile>(bytes));
  };
  for (const std::string& path : {plain, with_lame_tag, vbr, lsf}) add(path, fixtures::file_bytes(path));
  add("two long tagged files joined", joined({tagged(plain, 11), tagged(plain, 12)}));
  add("a long tagged file joined to one at another rate", joined({tagged(plain, 13), tagged(slower, 14)}));
  add("three long files joined, each with its LAME header",
      joined({fixtures::file_bytes(with_lame_tag), fixtures::file_bytes(with_lame_tag),
              fixtures::file_bytes(with_lame_tag)}));
  const std::string vectors = fixtures::vectors_dir();
  ASSERT_FALSE(vectors.empty());
  std::vector<std::string> vector_files;
  for (const auto& entry : std::filesystem::directory_iterator(vectors)) {
    if (entry.path().extension() == ".bit") vector_files.push_back(entry.path().string());
  }
  std::sort(vector_files.begin(), vector_files.end());
  std::vector<std::pair<std::string, std::string>> streams;  // name, path
  for (const auto& [name, file] : files) streams.emplace_back(name, file->path());
  for (const std::string& path : vector_files) streams.emplace_back(path, path);

  for (const auto& [name, path] : streams) {
    SCOPED_TRACE(name);
    const fixtures::Ending info = fixtures::run({.argv = {player, "--info", path}});
    fixtures::TempFile pcm(Bytes{}, ".pcm");
    const fixtures::Ending decode = fixtures::run({.argv = {player, "--decode", pcm.path(), path}});
    ASSERT_EQ(info.exit_code, decode.exit_code) << info.error << decode.error;
    if (info.exit_code != 0) continue;
    // "stereo,44100,1,3,128,LENGTH"
    std::vector<std::string> fields;
    std::string field;
    for (char c : info.output) {
      if (c == ',' || c == '\n')
        fields.push_back(field), field.clear();
      else
        field += c;
    }
    ASSERT_EQ(fields.size(), 6u) << info.output;
    const long channels = fields[0] == "mono" ? 1 : 2;
    const long frame = fields[2] == "2" && fields[3] == "3" ? 576 : 1152;
    const long pcm_bytes = static_cast<long>(fixtures::file_bytes(pcm.path()).size());
    long decoded = pcm_bytes / 2 / channels;
    // Mono and stereo frames in one stream: the frames whose PCM the
    // decode holds are a run of them (the first may give none, the last
    // may be cut off), found by their channel counts.
    const Bytes stream = fixtures::file_bytes(path);
    const std::vector<size_t> starts = frame_starts(stream, 0);
    std::vector<long> frame_channels;
    for (size_t at : starts) frame_channels.push_back((stream[at + 3] >> 6) == 3 ? 1 : 2);
    const auto mono_frames = static_cast<size_t>(std::count(frame_channels.begin(), frame_channels.end(), 1));
    if (mono_frames != 0 && mono_frames != starts.size()) {
      decoded = -1;
      for (size_t first = 0; first < 64 && decoded < 0; ++first) {
        for (size_t last = starts.size(); last + 2 > starts.size() && last > first && decoded < 0; --last) {
          long bytes = 0;
          for (size_t k = first; k < last; ++k) bytes += 2 * frame * frame_channels[k];
          if (bytes == pcm_bytes) decoded = static_cast<long>(last - first) * frame;
        }
      }
      ASSERT_GE(decoded, 0) << "no run of frames gives the decode's " << pcm_bytes << " bytes";
    }
    const long length = std::atol(fields[5].c_str());
    EXPECT_LE(std::labs(length - decoded), frame) << info.output << " against " << decoded << " decoded";
  }
}

// A stream longer than openmp3 walks: at one bit rate its length comes
// from its size, after reading little of it; when the rate varies, the
// length the open gives is corrected once the frames are counted in the
// background. Either way it ends as what playback gives.
TEST_F(RealLifeStreams, LongStreamsAreMeasuredWithoutReadingThemWhole) {
  const std::string cbr =
      material_->encode_repeated("long-cbr.mp3", 44100, 2, 24, fixtures::lame({"-b", "160"}));
  const std::string vbr =
      material_->encode_repeated("long-vbr.mp3", 44100, 2, 24, fixtures::lame({"-V", "2"}));
  ASSERT_FALSE(cbr.empty() || vbr.empty());
  ASSERT_GT(fixtures::file_bytes(cbr).size(), 1'500'000u) << "the material is too short to test this";

  initmp3(0);
  const int64_t before = bytes_read_so_far();
  ASSERT_NE(openmp3(cbr.c_str()), 0);
  const int64_t read = bytes_read_so_far() - before;
  closemp3(0);
  EXPECT_LE(read, 1 << 20) << "bytes read to open a constant-rate stream";
  EXPECT_EQ(fixtures::reported_length(cbr), static_cast<long>(fixtures::decode_offline(cbr).size() / 2));

  const long played = static_cast<long>(fixtures::decode_offline(vbr).size() / 2);
  ASSERT_NE(openmp3(vbr.c_str()), 0);
  char info[255] = {};
  long length = 0;
  for (int tries = 0; tries < 600 && length != played; ++tries) {
    if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    infomp3(info);
    const std::string text(info);
    length = std::atol(text.c_str() + text.rfind(',') + 1);
  }
  closemp3(0);
  EXPECT_EQ(length, played) << "the counted length replaces the estimate";
}

}  // namespace
