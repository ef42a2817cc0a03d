#include "decoder/huffman.h"

#include <algorithm>
#include <cstring>

#include "decoder/bitstream.h"
#include "decoder/huffman_tables.h"

namespace decoder {

namespace {

constexpr int kLookahead = 19;  // the longest code word
constexpr int kBigValuesMax = 288;
constexpr int kLastBand = 21;   // last entry of a cur_long_end row
constexpr int kLines = 576;

inline int entry_length(uint32_t entry) { return static_cast<int>((entry >> 8) & 31); }

// True when the entry's code word begins the look-ahead (a length of 0,
// table 0, begins every look-ahead).
inline bool entry_matches(uint32_t entry, uint32_t ahead) {
  return ((ahead ^ (entry >> (32 - kLookahead))) >> (kLookahead - entry_length(entry))) == 0;
}

// A finer cue than the four-bit rows, built by the same rule over the
// first eight bits: most code words of the larger tables are longer than
// four bits, and the eight-bit cue finds nearly all of them with its one
// probe. Entry k of row t is the first entry whose code agrees with k over
// its first min(8, len) bits; entry 256 is the table's entry count.
constexpr int kCueBits = 8;
constexpr int kCueSize = 1 << kCueBits;

struct FineCues {
  uint16_t row[34][kCueSize + 1];
};

FineCues build_fine_cues() {
  FineCues cues{};
  for (int t = 0; t < 34; ++t) {
    const uint32_t* entries = huffman_tables[t];
    const int count = huffman_table_entries[t];
    for (int k = 0; k < kCueSize; ++k) {
      // The four-bit cue of the same prefix is where the search starts.
      int e = huffman_cue[t][k >> (kCueBits - 4)];
      auto agrees = [&](uint32_t entry) {
        const int bits = std::min(kCueBits, entry_length(entry));
        return bits == 0 || (entry >> (32 - bits)) == static_cast<uint32_t>(k >> (kCueBits - bits));
      };
      while (e < count - 1 && !agrees(entries[e])) ++e;
      cues.row[t][k] = static_cast<uint16_t>(e);
    }
    cues.row[t][kCueSize] = static_cast<uint16_t>(count);
  }
  return cues;
}

const FineCues& fine_cues() {
  static const FineCues cues = build_fine_cues();
  return cues;
}

// One code table with its cue row.
struct CodeTable {
  const uint32_t* entries;
  const uint16_t* cue;
};

inline CodeTable code_table(int table) { return {huffman_tables[table], fine_cues().row[table]}; }

// The entry whose code word begins the 19-bit look-ahead. The cue row gives
// the first entry agreeing with the look-ahead's eight-bit prefix; codes of
// up to eight bits match there at once. Longer codes lie in the run of
// entries sharing that prefix, which ends where the next prefix's cue
// starts; the match is the last entry in it not above the look-ahead. The
// search stays inside the table whatever the bits are.
inline uint32_t find_entry(const CodeTable& table, uint32_t ahead) {
  const uint32_t prefix = ahead >> (kLookahead - kCueBits);
  int first = table.cue[prefix];
  const uint32_t entry = table.entries[first];
  if (entry_matches(entry, ahead)) return entry;

  const int end = table.cue[prefix + 1];
  // Low bits all set: an entry with the look-ahead's code word is not above.
  const uint32_t key = (ahead << (32 - kLookahead)) | ((1u << (32 - kLookahead)) - 1);
  int count = end - first;
  while (count > 1) {
    const int half = count / 2;
    if (table.entries[first + half] <= key) first += half;
    count -= half;
  }
  return table.entries[first];
}

// The ring's next 64 bits from bit `position`, most significant first; at
// least 57 of them are valid, enough for a pair's code word, two linbits
// fields and two sign bits.
inline uint64_t look_ahead(uint32_t position) {
  const uint8_t* p = bitstream.main_data_ring + (position >> 3);
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return __builtin_bswap64(word) << (position & 7);
}

// Takes `count` bits (1..25) from the top of `bits`.
inline uint32_t take(uint64_t& bits, int count) {
  uint32_t value = static_cast<uint32_t>(bits >> (64 - count));
  bits <<= count;
  return value;
}

// A value and, when it is not zero, its sign bit (1 meaning negative).
inline int32_t signed_value(uint64_t& bits, int32_t value) {
  if (value == 0) return 0;
  return take(bits, 1) ? -value : value;
}

// Big-value pairs of lines [i, end) with one table. Each pair is read from
// one 64-bit look-ahead: code word, linbits and sign bits.
inline void decode_pairs(int32_t* out, int i, int end, int table) {
  if (table == 0) {
    std::fill(out + i, out + end, 0);
    return;
  }
  const CodeTable codes = code_table(table);
  const int linbits = linbits_table[table];
  uint32_t position = static_cast<uint32_t>(bitstream.ring_read_bit);
  for (; i < end; i += 2) {
    uint64_t bits = look_ahead(position);
    const uint32_t entry = find_entry(codes, static_cast<uint32_t>(bits >> (64 - kLookahead)));
    const int length = entry_length(entry);
    bits <<= length;
    int consumed = length;
    int32_t x = static_cast<int32_t>((entry >> 4) & 15);
    int32_t y = static_cast<int32_t>(entry & 15);
    if (linbits != 0) {
      if (x == 15) x += static_cast<int32_t>(take(bits, linbits)), consumed += linbits;
      consumed += x != 0;
      out[i] = signed_value(bits, x);
      if (y == 15) y += static_cast<int32_t>(take(bits, linbits)), consumed += linbits;
      consumed += y != 0;
      out[i + 1] = signed_value(bits, y);
    } else {
      consumed += (x != 0) + (y != 0);
      out[i] = signed_value(bits, x);
      out[i + 1] = signed_value(bits, y);
    }
    position = (position + static_cast<uint32_t>(consumed)) & kRingBitMask;
  }
  bitstream.ring_read_bit = static_cast<int32_t>(position);
}

// Sign bits of a count1 quadruple: one per non-zero value, in the order
// v, w, x, y.
constexpr int kQuadSignCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

}  // namespace

int huffman_decode_code(int table, int32_t& x, int32_t& y) {
  const uint32_t entry = find_entry(code_table(table), peek_main_bits(kLookahead));
  const int length = entry_length(entry);
  skip_main_bits(length);
  x = static_cast<int32_t>((entry >> 4) & 15);
  y = static_cast<int32_t>(entry & 15);
  return length;
}

int read_quad_signs(int32_t vwxy, int32_t values[4]) {
  const int count = kQuadSignCount[vwxy & 15];
  // The sign bits follow in the order v, w, x, y, 1 meaning negative.
  const uint32_t signs = get_main_bits(count);
  int shift = count;
  for (int k = 0; k < 4; ++k) {
    if (vwxy & (8 >> k)) {
      --shift;
      values[k] = (signs >> shift) & 1 ? -1 : 1;
    } else {
      values[k] = 0;
    }
  }
  return count;
}

int decode_huffman(int granule, int channel, int part2) {
  const SideInfo& si = layer3.side_info;
  const int g = granule;
  const int c = channel;
  const int32_t* long_end = layer3.cur_long_end;
  int32_t* out = layer3.quantized[c];

  const int32_t start = bitstream.ring_read_bit;
  const int32_t limit = si.part2_3_length[g][c] - part2;

  // A big_values above 288 would run past the 576 lines.
  const int bv2 = 2 * std::min(si.big_values[g][c], kBigValuesMax);
  int region_end[3];
  if (si.window_switching_flag[g][c]) {
    const bool short_only = si.block_type[g][c] == 2 && !si.mixed_block_flag[g][c];
    const int end0 = short_only ? 3 * (layer3.cur_short_end[2] + 1) : long_end[7] + 1;
    region_end[0] = std::min(end0, bv2);
    region_end[1] = region_end[2] = bv2;
  } else {
    // Region counts beyond the band table mean its last band.
    const int band0 = std::min(si.region0_count[g][c], kLastBand);
    const int band1 = std::min(si.region0_count[g][c] + si.region1_count[g][c] + 1, kLastBand);
    const int end0 = long_end[band0] + 1;
    if (end0 > bv2) {
      region_end[0] = region_end[1] = bv2;
    } else {
      region_end[0] = end0;
      region_end[1] = std::min(long_end[band1] + 1, bv2);
    }
    region_end[2] = bv2;
  }

  int i = 0;
  for (int r = 0; r < 3; ++r) {
    if (i < region_end[r]) {
      decode_pairs(out, i, region_end[r], si.table_select[g][c][r] & 31);
      i = region_end[r];
    }
  }

  // Count1 quadruples until the granule's bits are used up. A quadruple that
  // starts at line 574 fills the two spare entries; none starts at 576.
  const CodeTable quads = code_table(32 + (si.count1table_select[g][c] & 1));
  uint32_t position = static_cast<uint32_t>(bitstream.ring_read_bit);
  while (i < kLines && static_cast<int32_t>((position - start) & kRingBitMask) < limit) {
    uint64_t bits = look_ahead(position);
    const uint32_t entry = find_entry(quads, static_cast<uint32_t>(bits >> (64 - kLookahead)));
    const int length = entry_length(entry);
    bits <<= length;
    const int vwxy = static_cast<int>((entry >> 4) & 15);
    for (int k = 0; k < 4; ++k) out[i + k] = signed_value(bits, (vwxy >> (3 - k)) & 1);
    position = (position + static_cast<uint32_t>(length + kQuadSignCount[vwxy])) & kRingBitMask;
    i += 4;
  }

  // Skip stuffing bits, or step back over a quadruple that overran.
  bitstream.ring_read_bit = (start + limit) & kRingBitMask;

  if (i < kLines) std::fill(out + i, out + kLines, 0);
  layer3.nonzero_count[c] = std::min(i, kLines);
  return 1;
}

}  // namespace decoder
