// Layer III scale factors of both standards. Each case lists, in stream
// order, the bands the standard says are read and their widths; the test
// writes pseudo-random values of those widths and checks where they land.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "bit_writer.h"
#include "decoder/bitstream.h"
#include "decoder/layer3_state.h"
#include "decoder/scale_factors.h"
#include "stage_records.h"

namespace {

using decoder::bitstream;
using decoder::layer3;
using testing_bits::BitWriter;

// Sentinel written into every output the decoder might touch before each case; a slot that still
// holds it afterwards was left alone, which is how the test checks is_max outside the read bands,
// preflag for MPEG-1 and intensity_scale off the intensity right channel.
constexpr int32_t kStale = -3;

// One run of consecutive bands read at a single width; a short run covers three windows per band,
// so it takes 3 * count * width bits.
struct Read {
  bool short_bands;
  int first_band;
  int count;
  int width;
};

constexpr Read long_bands(int first, int count, int width) { return {false, first, count, width}; }
constexpr Read short_bands(int first, int count, int width) { return {true, first, count, width}; }

// id 1 is MPEG-1 and id 0 the lower sampling frequencies; part2 is the bit total the reads must
// add up to, e.g. the first case 5 * 3 + 5 * 2 = 25 and the short-block case 6 * 3 * 4 + 6 * 3 * 3
// = 126.
struct ScaleCase {
  const char* name;
  int id;
  int mode_extension;
  int granule;
  int channel;
  int scalefac_compress;
  int block_type;  // 0 no window switching; else switching with this type
  int mixed;
  std::array<int, 4> scfsi;
  std::vector<Read> reads;
  int part2;
  int preflag;          // for lower sampling frequencies, else unused
  // In the intensity cases the expected value is the low bit of scalefac_compress (361 and 201
  // give 1, 502 gives 0).
  int intensity_scale;  // kStale when it must stay untouched
};

TEST(DecodeScaleFactors, Cases) {
  const std::vector<ScaleCase> cases = {
      {"MPEG-1 granule 1 with scfsi 1 0 1 0 copies bands 0-5 and 11-15",
       1,
       0,
       1,
       1,
       12,
       0,
       0,
       {1, 0, 1, 0},
       {long_bands(6, 5, 3), long_bands(16, 5, 2)},
       25,
       0,
       kStale},
      {"MPEG-1 granule 0 ignores scfsi",
       1,
       0,
       0,
       0,
       12,
       0,
       0,
       {1, 1, 1, 1},
       {long_bands(0, 11, 3), long_bands(11, 10, 2)},
       53,
       0,
       kStale},
      {"MPEG-1 start block is long",
       1,
       0,
       0,
       0,
       5,
       1,
       0,
       {},
       {long_bands(0, 11, 1), long_bands(11, 10, 1)},
       21,
       0,
       kStale},
      {"MPEG-1 short blocks",
       1,
       0,
       0,
       1,
       15,
       2,
       0,
       {},
       {short_bands(0, 6, 4), short_bands(6, 6, 3)},
       126,
       0,
       kStale},
      {"MPEG-1 mixed blocks",
       1,
       0,
       1,
       0,
       7,
       2,
       1,
       {1, 1, 1, 1},
       {long_bands(0, 8, 1), short_bands(3, 3, 1), short_bands(6, 6, 3)},
       71,
       0,
       kStale},
      {"lower sampling frequency, compress 377: slen 4 3 2 1",
       0,
       0,
       0,
       0,
       377,
       0,
       0,
       {},
       {long_bands(0, 6, 4), long_bands(6, 5, 3), long_bands(11, 5, 2), long_bands(16, 5, 1)},
       54,
       0,
       kStale},
      {"lower sampling frequency, compress 466: slen 3 1 2 0",
       0,
       0,
       0,
       1,
       466,
       0,
       0,
       {},
       {long_bands(0, 6, 3), long_bands(6, 5, 1), long_bands(11, 7, 2), long_bands(18, 3, 0)},
       37,
       0,
       kStale},
      {"lower sampling frequency, compress 505: slen 1 2 0 0 and preflag",
       0,
       0,
       0,
       0,
       505,
       0,
       0,
       {},
       {long_bands(0, 11, 1), long_bands(11, 10, 2)},
       31,
       1,
       kStale},
      {"lower sampling frequency, mixed block with slen 3 0 1 1",
       0,
       0,
       0,
       1,
       245,
       2,
       1,
       {},
       {long_bands(0, 6, 3), short_bands(3, 3, 0), short_bands(6, 3, 1), short_bands(9, 3, 1)},
       36,
       0,
       kStale},
      {"intensity right channel, compress 361: u 180, all widths 0",
       0,
       1,
       0,
       1,
       361,
       0,
       0,
       {},
       {long_bands(0, 6, 0), long_bands(6, 6, 0), long_bands(12, 6, 0), long_bands(18, 3, 0)},
       0,
       0,
       1},
      {"intensity right channel, short blocks, u 100: slen 2 4 4",
       0,
       3,
       0,
       1,
       201,
       2,
       0,
       {},
       {short_bands(0, 4, 2), short_bands(4, 4, 4), short_bands(8, 4, 4)},
       120,
       0,
       1},
      {"intensity right channel, u 251: slen 2 1 0",
       0,
       1,
       0,
       1,
       502,
       0,
       0,
       {},
       {long_bands(0, 8, 2), long_bands(8, 8, 1), long_bands(16, 5, 0)},
       24,
       0,
       0},
      {"left channel ignores intensity stereo",
       0,
       1,
       0,
       0,
       505,
       2,
       0,
       {},
       {short_bands(0, 6, 1), short_bands(6, 6, 2)},
       54,
       1,
       kStale},
  };

  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int g = c.granule;
    const int ch = c.channel;
    layer3.header.id = c.id;
    // Joint stereo, so mode_extension 1 or 3 turns on intensity stereo for the right channel.
    layer3.header.mode = 1;
    layer3.header.mode_extension = c.mode_extension;
    decoder::SideInfo& si = layer3.side_info;
    si.scalefac_compress[g][ch] = c.scalefac_compress;
    si.window_switching_flag[g][ch] = c.block_type != 0;
    si.block_type[g][ch] = c.block_type;
    si.mixed_block_flag[g][ch] = c.mixed;
    for (int k = 0; k < 4; ++k) si.scfsi[ch][k] = c.scfsi[k];
    // Every output array is reset to the sentinel so values left over from the previous case
    // cannot pass for results.
    si.preflag[g][ch] = kStale;
    layer3.intensity_scale = kStale;
    std::fill_n(layer3.is_max, 21, kStale);
    std::fill_n(&layer3.scalefac_l[0][0][0], 2 * 2 * 22, kStale);
    std::fill_n(&layer3.scalefac_s[0][0][0][0], 2 * 2 * 13 * 3, kStale);
    // Granule 0 holds 40 + b, which no read of at most 4 bits (0 to 15) can produce, so a band
    // copied by scfsi is told apart from one read from the stream.
    for (int b = 0; b < 22; ++b) layer3.scalefac_l[0][ch][b] = 40 + b;  // granule 0, for scfsi

    // Expected state, and the bits that produce it.
    std::array<int32_t, 22> want_l;
    std::array<std::array<int32_t, 3>, 13> want_s;
    // Granule 0 cases expect 40 + b in any band not read, granule 1 cases expect the sentinel;
    // reads below overwrite the bands they cover.
    std::copy_n(layer3.scalefac_l[g][ch], 22, want_l.begin());
    for (auto& band : want_s) band.fill(kStale);
    std::array<int32_t, 21> want_is_max;
    want_is_max.fill(kStale);
    // Marks the long bands that came from the stream; the rest are the ones MPEG-1 must copy from
    // granule 0.
    std::vector<bool> read_long(22, false);

    BitWriter bits;
    uint32_t seed = 777;
    // Linear congruential generator; a width-0 read writes no bits yet still expects the band to
    // be set to 0.
    auto value = [&](int width) {
      seed = seed * 1664525u + 1013904223u;
      const uint32_t v = width ? (seed >> 9) & ((1u << width) - 1) : 0;
      bits.put(v, width);
      return static_cast<int32_t>(v);
    };
    for (const Read& r : c.reads) {
      for (int b = r.first_band; b < r.first_band + r.count; ++b) {
        if (r.short_bands) {
          for (int w = 0; w < 3; ++w) want_s[b][w] = value(r.width);
        } else {
          want_l[b] = value(r.width);
          read_long[b] = true;
        }
        // Lower sampling frequency right channel, with or without intensity stereo: is_max takes
        // the largest value the width allows, e.g. width 3 gives 7 and width 0 gives 0; short band
        // b lands at b + 6, so short band 3 fills is_max[9].
        if (c.id == 0 && ch == 1) want_is_max[r.short_bands ? b + 6 : b] = (1 << r.width) - 1;
      }
    }
    const bool short_block = c.block_type == 2;
    // MPEG-1 short and mixed blocks expect band 12 of each window zeroed and no scfsi copy.
    if (c.id == 1 && short_block) want_s[12].fill(0);
    if (c.id == 1 && !short_block) {
      for (int b = 0; b < 21; ++b) {
        // In the first case scfsi 1 0 1 0 leaves bands 0-5 and 11-15 unread, so they must equal
        // granule 0's 40 + b.
        if (!read_long[b]) want_l[b] = layer3.scalefac_l[0][ch][b];  // copied by scfsi
      }
      // Only MPEG-1 zeroes long band 21; lower sampling frequency cases expect it left at 40 + 21.
      want_l[21] = 0;
    }
    // Catches a case whose part2 disagrees with its listed widths before the decoder is blamed.
    ASSERT_EQ(bits.bit_count(), c.part2) << "case lists the wrong widths";

    testing_bits::load_ring(bits.bytes(), 4093);
    EXPECT_EQ(decoder::decode_scale_factors(layer3, bitstream, g, ch), c.part2);
    // The bits start at byte 4093, so the read position must advance by exactly part2 bits from
    // 4093 * 8 = 32744 (32769 for the first case) before the ring mask is applied.
    EXPECT_EQ(bitstream.ring_read_bit, (4093 * 8 + c.part2) & decoder::kRingBitMask);

    EXPECT_EQ(std::vector<int32_t>(layer3.scalefac_l[g][ch], layer3.scalefac_l[g][ch] + 22),
              std::vector<int32_t>(want_l.begin(), want_l.end()));
    for (int b = 0; b < 13; ++b) {
      for (int w = 0; w < 3; ++w)
        EXPECT_EQ(layer3.scalefac_s[g][ch][b][w], want_s[b][w]) << "short band " << b;
    }
    EXPECT_EQ(std::vector<int32_t>(layer3.is_max, layer3.is_max + 21),
              std::vector<int32_t>(want_is_max.begin(), want_is_max.end()));
    EXPECT_EQ(layer3.intensity_scale, c.intensity_scale);
    // Lower sampling frequencies must set preflag from scalefac_compress (505 gives 1); MPEG-1
    // must leave it, as it comes from the side information.
    EXPECT_EQ(si.preflag[g][ch], c.id == 0 ? c.preflag : kStale);
  }
}

}  // namespace
