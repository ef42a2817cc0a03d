// Huffman code tables, the look-up decoder and the decoding of one
// granule's spectral values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "decoder/band_tables.h"
#include "decoder/bitstream.h"
#include "decoder/huffman.h"
#include "decoder/huffman_tables.h"
#include "decoder/layer3_state.h"
#include "decoder/scale_factors.h"
#include "stage_records.h"

namespace {

using decoder::bitstream;
using decoder::huffman_table_entries;
using decoder::huffman_tables;
using decoder::layer3;
using testing_bits::BitWriter;

// The longest code word is 19 bits, so each table is checked against all 2^19 = 524288 possible
// look-aheads.
constexpr int kLookahead = 19;
constexpr int kLookaheads = 1 << kLookahead;

// As these tests read an entry: the code word left-aligned in the top bits, its length in bits 8
// to 12, x in bits 4 to 7 and y in bits 0 to 3.
int entry_length(uint32_t entry) { return static_cast<int>((entry >> 8) & 31); }

// The look-aheads an entry's code word begins: [first, first + count).
struct CodeRange {
  uint32_t first;
  uint32_t count;
};
// A code word of length len owns 2^(19 − len) look-aheads beginning at its top 19 bits with the
// rest cleared: a 3-bit word 000 owns 65536 look-aheads starting at 0, and a 0-bit word owns all
// 524288.
CodeRange code_range(uint32_t entry) {
  const int len = entry_length(entry);
  return {(entry >> (32 - kLookahead)) & ~((1u << (kLookahead - len)) - 1), 1u << (kLookahead - len)};
}

// Side information of granule 0, channel 0 for one decode_huffman case.
struct Granule {
  int id = 1;
  int sampling_frequency = 0;
  int part2_3_length = 0;
  int big_values = 0;
  int table_select[3] = {0, 0, 0};
  int region0_count = 0;
  int region1_count = 0;
  int window_switching_flag = 0;
  int block_type = 0;
  int mixed_block_flag = 0;
  int count1table_select = 0;
};

// Fills only granule 0, channel 0, and selects the band tables by id and sampling frequency, which
// decode_huffman takes its region bounds from.
void set_side_info(const Granule& g) {
  decoder::SideInfo& si = layer3.side_info;
  si.part2_3_length[0][0] = g.part2_3_length;
  si.big_values[0][0] = g.big_values;
  for (int r = 0; r < 3; ++r) si.table_select[0][0][r] = g.table_select[r];
  si.region0_count[0][0] = g.region0_count;
  si.region1_count[0][0] = g.region1_count;
  si.window_switching_flag[0][0] = g.window_switching_flag;
  si.block_type[0][0] = g.block_type;
  si.mixed_block_flag[0][0] = g.mixed_block_flag;
  si.count1table_select[0][0] = g.count1table_select;
  layer3.cur_long_end = decoder::long_band_end[g.id][g.sampling_frequency];
  layer3.cur_short_end = decoder::short_band_end[g.id][g.sampling_frequency];
}

// Every table is a complete prefix code (the code words' ranges cover all
// look-aheads exactly once: no word begins another, the Kraft sum is 1),
// and every code word of every table decodes through decode_huffman to its
// values, whatever bits follow it, also where it wraps around the end of
// the ring.
TEST(HuffmanTables, EveryTableIsCompleteAndEveryCodeWordDecodes) {
  // owner maps each look-ahead to the entry whose code word begins it, with -1 meaning unclaimed.
  std::vector<int> owner(kLookaheads);
  for (int t = 0; t < 34; ++t) {
    SCOPED_TRACE("table " + std::to_string(t));
    const uint32_t* entries = huffman_tables[t];
    const int count = huffman_table_entries[t];

    std::fill(owner.begin(), owner.end(), -1);
    uint32_t covered = 0;
    for (int e = 0; e < count; ++e) {
      if (e > 0) {
        ASSERT_LT(entries[e - 1], entries[e]) << "entries must be sorted";
      }
      ASSERT_LE(entry_length(entries[e]), kLookahead);
      const CodeRange range = code_range(entries[e]);
      // The entry's top 19 bits must equal the cleared start of its range, so no bits may be set
      // below the code word.
      ASSERT_EQ(entries[e] >> (32 - kLookahead), range.first) << "code word not left-aligned";
      for (uint32_t a = range.first; a < range.first + range.count; ++a) {
        ASSERT_EQ(owner[a], -1) << "entry " << e << " shares look-ahead " << a;
        owner[a] = e;
      }
      covered += range.count;
    }
    // No look-ahead was claimed twice, so covering all of them means the ranges sum to 2^19 and
    // the Kraft sum is exactly 1.
    ASSERT_EQ(covered, static_cast<uint32_t>(kLookaheads)) << "Kraft sum below 1";

    // One pair (tables 0..31) or one quadruple (32, 33) alone in a granule
    // whose bits end right after it: its code word, the smallest escape
    // value for a 15 of a table with linbits, and positive signs.
    const bool quads = t >= 32;
    const int linbits = quads ? 0 : decoder::linbits_table[t];
    int wrong = 0;
    for (int e = 0; e < count; ++e) {
      const int length = entry_length(entries[e]);
      const int32_t x = static_cast<int32_t>((entries[e] >> 4) & 15);
      const int32_t y = static_cast<int32_t>(entries[e] & 15);
      std::vector<int32_t> want;
      BitWriter granule_bits;
      if (length > 0) granule_bits.put(entries[e] >> (32 - length), length);
      if (quads) {
        for (int k = 0; k < 4; ++k) {
          want.push_back((x >> (3 - k)) & 1);
          // For the quadruple tables x holds vwxy, and each set bit is followed by one sign bit, 0
          // for positive.
          if (want.back()) granule_bits.put(0, 1);
        }
      } else {
        for (int32_t v : {x, y}) {
          want.push_back(v);
          // An escape of all zero bits adds nothing, so the expected value stays 15.
          if (v == 15 && linbits > 0) granule_bits.put(0, linbits);
          if (v != 0) granule_bits.put(0, 1);
        }
      }
      // The 25 following bits, all zeros or all ones, lie past part2_3_length, so a decoder that
      // lets them change the result or the end position fails here.
      for (const char* follow : {"0000000000000000000000000", "1111111111111111111111111"}) {
        // Starting at byte 4093 places the granule across the ring's end, so its reads wrap as in
        // the Cases test.
        for (int start_byte : {0, 4093}) {
          BitWriter bits = granule_bits;
          bits.put(follow);
          Granule g;
          g.part2_3_length = granule_bits.bit_count();
          // big_values 0 sends a quadruple table's code word straight to the count1 part.
          g.big_values = quads ? 0 : 1;
          g.table_select[0] = t;
          g.region0_count = 15;
          g.count1table_select = quads ? t - 32 : 0;
          set_side_info(g);
          testing_bits::load_ring(bits.bytes(), start_byte);
          decoder::decode_huffman(layer3, bitstream, 0, 0, 0);
          const std::vector<int32_t> got(layer3.quantized[0], layer3.quantized[0] + want.size());
          // Both the values and the end position must match, and the end position is taken modulo
          // the ring.
          const bool ok = got == want && bitstream.ring_read_bit ==
                                             ((start_byte * 8 + g.part2_3_length) & decoder::kRingBitMask);
          // Only the first wrong entry of each table is reported; wrong keeps counting so that the
          // check below fails the table.
          if (!ok && wrong++ == 0)
            ADD_FAILURE() << "entry " << e << " (length " << length << ") decoded wrong";
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// These compare pointers, so the shared tables are the same arrays and not equal copies.
TEST(HuffmanTables, SharedTables) {
  // 4 and 14 are not defined by the standard and decode as 5 and 15; the
  // linbits tables share the codes of 16 and 24.
  EXPECT_EQ(huffman_tables[4], huffman_tables[5]);
  EXPECT_EQ(huffman_tables[14], huffman_tables[15]);
  for (int t = 17; t < 24; ++t) EXPECT_EQ(huffman_tables[t], huffman_tables[16]) << t;
  for (int t = 25; t < 32; ++t) EXPECT_EQ(huffman_tables[t], huffman_tables[24]) << t;
}

struct HuffmanCase {
  const char* name;
  Granule granule;
  std::string bits;
  int part2;
  std::vector<int32_t> lines;  // leading lines; the rest up to 575 must be 0
  int nonzero_count;
  int end_bit;     // read position afterwards, relative to the start
  int result = 1;  // 0: the big values did not fit the granule's bits
};

std::string repeat_bits(const std::string& bits, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += bits;
  return out;
}

std::vector<int32_t> repeat_lines(const std::vector<int32_t>& lines, int times) {
  std::vector<int32_t> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), lines.begin(), lines.end());
  return out;
}

TEST(DecodeHuffman, Cases) {
  constexpr int32_t kSentinel = 0x5A5A;
  // In the table 16 cases the code 00001010 gives x 15 and y 1; linbit 1 makes x 16, sign 0 keeps
  // it positive and y's sign 1 makes it −1, 11 bits in all, while linbit 0 keeps 15.
  const std::vector<HuffmanCase> cases = {
      {"table 0 pairs take no bits", {.big_values = 2}, "", 0, {0, 0, 0, 0}, 4, 0},
      {"table 1 code 000 with signs 1 0",
       {.part2_3_length = 5, .big_values = 1, .table_select = {1}},
       "000 1 0",
       0,
       {-1, 1},
       2,
       5},
      {"table 16 linbit after x, before its sign",
       {.part2_3_length = 11, .big_values = 1, .table_select = {16}},
       "00001010 1 0 1",
       0,
       {16, -1},
       2,
       11},
      {"table 16 linbit 0 keeps 15",
       {.part2_3_length = 11, .big_values = 1, .table_select = {16}},
       "00001010 0 1 0",
       0,
       {-15, 1},
       2,
       11},
      {"table 23: thirteen linbits on both values",
       {.part2_3_length = 36, .big_values = 1, .table_select = {23}},
       "00000011 1111111111111 1 0000000000001 0",
       0,
       {-8206, 16},
       2,
       36},
      {"table 4 decodes as table 5",
       {.part2_3_length = 8, .big_values = 1, .table_select = {4}},
       "0000101 0",
       0,
       {0, 3},
       2,
       8},
      {"three regions at 44.1 kHz: 4, 4 and 4 lines",
       {.part2_3_length = 24, .big_values = 6, .table_select = {2, 3, 6}},
       "0110 0110 0011 0011 0110 0110",
       0,
       {1, 0, 1, 0, -1, 0, -1, 0, 0, 1, 0, 1},
       12,
       24},
      {"short blocks at 22.05 kHz: region 0 is three short bands",
       {.id = 0,
        .part2_3_length = 54,
        .big_values = 24,
        .table_select = {1, 0},
        .window_switching_flag = 1,
        .block_type = 2},
       repeat_bits("010", 18),
       0,
       repeat_lines({1, 0}, 18),
       48,
       54},
      {"mixed blocks at 22.05 kHz: region 0 is eight long bands, cut at big_values",
       {.id = 0,
        .part2_3_length = 72,
        .big_values = 24,
        .table_select = {1, 0},
        .window_switching_flag = 1,
        .block_type = 2,
        .mixed_block_flag = 1},
       repeat_bits("010", 24),
       0,
       repeat_lines({1, 0}, 24),
       48,
       72},
      // A look-up takes two pairs or quadruples where it can; these take
      // one where the second lies past the region or the granule's bits.
      {"a region ending after one pair of a two-pair look-up",
       {.part2_3_length = 19,
        .big_values = 16,
        .table_select = {1, 3},
        .region0_count = 6,
        .region1_count = 7},
       repeat_bits("1", 15) + "01 0 0",
       0,
       [] {
         std::vector<int32_t> lines(30, 0);
         lines.insert(lines.end(), {1, 1});
         return lines;
       }(),
       32,
       19},
      {"the granule's bits ending after one quadruple of a two-quadruple look-up",
       {.part2_3_length = 1},
       "1 1",
       0,
       {0, 0, 0, 0},
       4,
       1},
      {"table B code 1111 is an all-zero quadruple",
       {.part2_3_length = 4, .count1table_select = 1},
       "1111",
       0,
       {0, 0, 0, 0},
       4,
       4},
      {"quadruple signs in the order v w x y",
       {.part2_3_length = 10},
       "000001 1010",
       0,
       {-1, 1, -1, 1},
       4,
       10},
      {"an overrunning quadruple stays and the position moves back",
       {.part2_3_length = 3},
       "000001 1010",
       0,
       {-1, 1, -1, 1},
       4,
       3},
      {"count1 stops at line 576; the last quadruple fills the spare entries",
       {.part2_3_length = 4095, .big_values = 1, .table_select = {1}},
       repeat_bits("1", 145),
       0,
       {},
       576,
       4095},
      {"part2_3_length below part2 reads no quadruple and moves back",
       {.part2_3_length = 4},
       "1111",
       10,
       {},
       0,
       -6,
       0},
      {"big_values above 288 and region counts past the band table are clamped",
       {.part2_3_length = 288,
        .big_values = 400,
        .table_select = {1, 1, 1},
        .region0_count = 15,
        .region1_count = 7},
       repeat_bits("1", 288),
       0,
       {},
       576,
       288},
  };

  for (const HuffmanCase& c : cases) {
    SCOPED_TRACE(c.name);
    set_side_info(c.granule);
    // Both channels' 578 entries are filled with the sentinel, so any line decode_huffman leaves
    // unwritten, or writes past channel 0, shows.
    std::fill(&layer3.quantized[0][0], &layer3.quantized[0][0] + 2 * 578, kSentinel);

    // Start near the end of the ring so that reads wrap.
    const int start_byte = 4090;
    testing_bits::load_ring(BitWriter().put(c.bits).bytes(), start_byte);
    EXPECT_EQ(decoder::decode_huffman(layer3, bitstream, 0, 0, c.part2), c.result);

    // end_bit may be negative, as in the part2 case where the position moves back six bits; the
    // mask takes it around the ring.
    EXPECT_EQ(bitstream.ring_read_bit, (start_byte * 8 + c.end_bit) & decoder::kRingBitMask);
    EXPECT_EQ(layer3.nonzero_count[0], c.nonzero_count);
    std::vector<int32_t> want = c.lines;
    want.resize(576, 0);
    EXPECT_EQ(std::vector<int32_t>(layer3.quantized[0], layer3.quantized[0] + 576), want);
    EXPECT_EQ(layer3.quantized[1][0], kSentinel) << "wrote past channel 0";
  }
}

// Side information and main data as a damaged stream may bring them (every
// field anywhere in its range): decoding stays inside the channel's lines
// and the band tables, and ends at the granule's length.
TEST(DecodeHuffman, ArbitraryGranulesStayInBounds) {
  constexpr int32_t kSentinel = 0x5A5A;
  std::mt19937 random(2024);
  // Draws a value over a field's whole bit width, so every side information field takes any value
  // a damaged stream could carry.
  auto field = [&](int bits) { return static_cast<int32_t>(random() & ((1u << bits) - 1)); };
  std::vector<uint8_t> data(4096);

  for (int round = 0; round < 3000; ++round) {
    // id alternates each round and c changes every second round; only id 1 (MPEG-1) uses granule
    // 1.
    const int id = round & 1;
    const int c = (round >> 1) & 1;
    const int g = id ? (round >> 2) & 1 : 0;
    layer3.header.id = id;
    layer3.header.mode_extension = field(2);
    const int sf = static_cast<int>(random() % 3);
    layer3.cur_long_end = decoder::long_band_end[id][sf];
    layer3.cur_short_end = decoder::short_band_end[id][sf];
    decoder::SideInfo& si = layer3.side_info;
    si.part2_3_length[g][c] = field(12);
    si.big_values[g][c] = field(9);
    // scalefac_compress is 4 bits wide in MPEG-1 and 9 bits in MPEG-2.
    si.scalefac_compress[g][c] = field(id ? 4 : 9);
    si.window_switching_flag[g][c] = field(1);
    si.block_type[g][c] = field(2);
    si.mixed_block_flag[g][c] = field(1);
    for (int r = 0; r < 3; ++r) si.table_select[g][c][r] = field(5);
    si.region0_count[g][c] = field(4);
    si.region1_count[g][c] = field(3);
    si.count1table_select[g][c] = field(1);
    for (int k = 0; k < 4; ++k) si.scfsi[c][k] = field(1);
    // The other channel is filled with the sentinel so that writes past this channel's lines show.
    std::fill_n(layer3.quantized[1 - c], 578, kSentinel);

    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
    testing_bits::load_ring(data, static_cast<int>(random() % 4096));
    const int32_t start = bitstream.ring_read_bit;
    const int part2 = decoder::decode_scale_factors(layer3, bitstream, g, c);
    decoder::decode_huffman(layer3, bitstream, g, c, part2);

    // Whatever the fields hold, the scale factors and spectral values together must end exactly
    // part2_3_length bits after the start, modulo the ring.
    ASSERT_EQ(bitstream.ring_read_bit, (start + si.part2_3_length[g][c]) & decoder::kRingBitMask);
    ASSERT_GE(layer3.nonzero_count[c], 0);
    ASSERT_LE(layer3.nonzero_count[c], 576);
    // The largest value is 15 plus a 13-bit escape, 15 + 8191 = 8206, the magnitude in the table
    // 23 case.
    for (int i = 0; i < 576; ++i) ASSERT_LE(std::abs(layer3.quantized[c][i]), 15 + 8191) << i;
    // Every line from nonzero_count to 575 must be zero.
    for (int i = layer3.nonzero_count[c]; i < 576; ++i) ASSERT_EQ(layer3.quantized[c][i], 0) << i;
    if (c == 0) {
      // Only channel 0 has the other channel's first line right after its own 578 entries.
      ASSERT_EQ(layer3.quantized[1][0], kSentinel);
    }
  }
}

}  // namespace
