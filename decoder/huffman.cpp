#include "decoder/huffman.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "decoder/bitstream.h"
#include "decoder/huffman_tables.h"

namespace decoder {

namespace {

constexpr int kLookahead = 19;  // the longest code word
constexpr int kBigValuesMax = 288;
constexpr int kLastBand = 21;   // last entry of a cur_long_end row
constexpr int kLines = 576;

inline int entry_length(uint32_t entry) { return static_cast<int>((entry >> 8) & 31); }

// The code tables as direct look-up tables: the first bits of the
// look-ahead index a row whose entry is the code word's own (for code words
// no longer than the row's bits) or a link to a second row indexed by the
// bits after them. One probe finds nearly every code word, two find the
// rest, and neither depends on how many entries precede it. Where the row's
// bits also cover the sign bits after the code word (and no linbits field
// comes between), the entry carries the signs too, so the decoding loop
// takes code word and signs in one step.
//
// Entry fields: code word length in bits 12..8, x in 7..4 and y in 3..0
// (vwxy in 7..4 for the quadruple tables), as in the sorted tables.
// kSigned: the length with the sign bits in bits 17..13; the signs (1:
// negative) of x and y at bits 19 and 18, of a quadruple's value with bit
// b of vwxy at bit 18 + b. kLink: the second row's bit count in bits
// 12..8, its start in bits 30..13.
constexpr uint32_t kLink = 1u << 31;
constexpr uint32_t kSigned = 1u << 30;
constexpr uint32_t kCodeWordFields = (1u << 13) - 1;
constexpr int kLinkStartShift = 13;
constexpr int kSignedLengthShift = 13;
constexpr int kPairXSign = 19;
constexpr int kPairYSign = 18;
constexpr int kFirstRowBits = 10;

inline int signed_length(uint32_t entry) { return static_cast<int>((entry >> kSignedLengthShift) & 31); }

// The magnitude, negated when `negative` (0 or 1) is set, without a branch:
// signs are hard to predict.
inline int32_t with_sign(int32_t magnitude, uint32_t negative) {
  const int32_t mask = -static_cast<int32_t>(negative);
  return (magnitude ^ mask) - mask;
}

// The sign of an entry whose signs are resolved, at `sign_bit`.
inline uint32_t entry_sign(uint32_t entry, int sign_bit) { return (entry >> sign_bit) & 1; }

struct LookupTable {
  int first_bits = 0;
  const uint32_t* rows = nullptr;
};

struct HuffmanLookup {
  std::vector<uint32_t> storage;
  LookupTable table[34];
};

// The length and values of the code word of a sorted table that begins
// the 19-bit look-ahead: the last entry not above it (the tables are
// complete codes).
uint32_t search_sorted(int table, uint32_t ahead) {
  const uint32_t* entries = huffman_tables[table];
  const uint32_t* end = entries + huffman_table_entries[table];
  const uint32_t key = (ahead << (32 - kLookahead)) | ((1u << (32 - kLookahead)) - 1);
  const uint32_t* found = std::upper_bound(entries, end, key);
  return (found == entries ? entries[0] : found[-1]) & kCodeWordFields;
}

// The entry for a row index: `known` bits of look-ahead, left-aligned in
// `ahead`. The code word must lie within them; its sign bits are folded in
// when they do too.
uint32_t row_entry(int table, uint32_t ahead, int known) {
  const uint32_t entry = search_sorted(table, ahead >> (32 - kLookahead));
  int at = entry_length(entry);
  uint32_t signs = 0;
  auto take_sign = [&](int sign_bit) {
    if (at >= known) return false;
    signs |= ((ahead >> (31 - at)) & 1) << sign_bit;
    ++at;
    return true;
  };
  const uint32_t x = (entry >> 4) & 15;
  const uint32_t y = entry & 15;
  if (table >= 32) {
    for (int b = 3; b >= 0; --b) {
      if (((x >> b) & 1) && !take_sign(18 + b)) return entry;
    }
  } else {
    // A linbits field between code word and sign leaves the sign unknown.
    if (linbits_table[table] != 0 && (x == 15 || y == 15)) return entry;
    if ((x != 0 && !take_sign(kPairXSign)) || (y != 0 && !take_sign(kPairYSign))) return entry;
  }
  return entry | kSigned | static_cast<uint32_t>(at) << kSignedLengthShift | signs;
}

HuffmanLookup build_lookup() {
  HuffmanLookup lookup;
  std::vector<std::pair<int, size_t>> starts;  // (table, start in storage)
  for (int t = 0; t < 34; ++t) {
    // Tables that share their code words (and, for pairs, whether linbits
    // follow) share their rows.
    int same = -1;
    for (int u = 0; u < t && same < 0; ++u) {
      if (huffman_tables[u] == huffman_tables[t]) same = u;
    }
    if (same >= 0) {
      lookup.table[t].first_bits = lookup.table[same].first_bits;
      starts.emplace_back(t, starts[same].second);
      continue;
    }
    const int sign_bits = t >= 32 ? 4 : 2;
    int longest = 0;
    for (int e = 0; e < huffman_table_entries[t]; ++e) longest = std::max(longest, entry_length(huffman_tables[t][e]));
    const int first_bits = std::clamp(longest + sign_bits, 1, kFirstRowBits);
    const size_t start = lookup.storage.size();
    lookup.table[t].first_bits = first_bits;
    starts.emplace_back(t, start);
    lookup.storage.resize(start + (size_t{1} << first_bits));
    for (uint32_t prefix = 0; prefix < (1u << first_bits); ++prefix) {
      const uint32_t ahead = prefix << (32 - first_bits);
      const uint32_t entry = row_entry(t, ahead, first_bits);
      if (entry_length(entry) <= first_bits) {
        lookup.storage[start + prefix] = entry;
        continue;
      }
      // The longest code word under this prefix and its signs set the
      // second row's size.
      int second_bits = 0;
      for (int e = 0; e < huffman_table_entries[t]; ++e) {
        const uint32_t candidate = huffman_tables[t][e];
        if (entry_length(candidate) > first_bits && candidate >> (32 - first_bits) == prefix) {
          second_bits = std::max(second_bits, entry_length(candidate) - first_bits + sign_bits);
        }
      }
      const size_t row = lookup.storage.size();
      lookup.storage[start + prefix] = kLink | static_cast<uint32_t>((row - start) << kLinkStartShift) |
                                       static_cast<uint32_t>(second_bits << 8);
      for (uint32_t rest = 0; rest < (1u << second_bits); ++rest) {
        const uint32_t known = ahead | rest << (32 - first_bits - second_bits);
        lookup.storage.push_back(row_entry(t, known, first_bits + second_bits));
      }
    }
  }
  for (const auto& [t, start] : starts) lookup.table[t].rows = lookup.storage.data() + start;
  return lookup;
}

const HuffmanLookup& huffman_lookup() {
  static const HuffmanLookup lookup = build_lookup();
  return lookup;
}

// The entry whose code word begins `bits` (most significant first).
inline uint32_t find_entry(const LookupTable& table, uint64_t bits) {
  uint32_t entry = table.rows[bits >> (64 - table.first_bits)];
  if (entry & kLink) {
    const int second_bits = entry_length(entry);
    const uint32_t row = (entry & ~kLink) >> kLinkStartShift;
    entry = table.rows[row + ((bits << table.first_bits) >> (64 - second_bits))];
  }
  return entry;
}

// The main data ring read through a 64-bit register: the decoding loops
// take code words from the register and reload it from memory only when
// fewer bits remain than the largest pair needs, so the step from one code
// word to the next is a table load and a shift.
class RingBits {
 public:
  // The largest pair: a 19-bit code word, two 13-bit linbits fields and two
  // sign bits.
  static constexpr int kPairBits = 47;

  explicit RingBits(uint32_t position) : next_byte_(position >> 3) {
    refill();
    bits_ <<= position & 7;
    count_ -= static_cast<int>(position & 7);
  }

  // At least kPairBits valid bits afterwards.
  void refill() {
    uint64_t word;
    std::memcpy(&word, bitstream.main_data_ring + next_byte_, sizeof word);
    // Bits of a byte only partly taken in are taken again, to the same
    // places, by the next reload.
    bits_ |= __builtin_bswap64(word) >> count_;
    const int bytes = (64 - count_) >> 3;
    count_ += 8 * bytes;
    next_byte_ = (next_byte_ + static_cast<uint32_t>(bytes)) & (kRingSize - 1);
  }

  void ensure_pair() {
    if (count_ < kPairBits) refill();
  }

  uint64_t bits() const { return bits_; }

  void skip(int count) {
    bits_ <<= count;
    count_ -= count;
  }

  // Takes `count` bits (1..25).
  uint32_t take(int count) {
    const uint32_t value = static_cast<uint32_t>(bits_ >> (64 - count));
    skip(count);
    return value;
  }

  // A value and, when it is not zero, its sign bit (1 meaning negative),
  // taken without a branch: whether a value is zero is hard to predict.
  int32_t signed_value(int32_t value) {
    const int has_sign = value != 0;
    const uint32_t negative = static_cast<uint32_t>(bits_ >> 63) & static_cast<uint32_t>(has_sign);
    skip(has_sign);
    return with_sign(value, negative);
  }

  // The bit position in the ring of the next bit to be taken.
  uint32_t position() const { return (next_byte_ * 8 - static_cast<uint32_t>(count_)) & kRingBitMask; }

 private:
  uint64_t bits_ = 0;
  int count_ = 0;  // valid bits at the top of bits_ (below 64 before a reload)
  uint32_t next_byte_;
};

// Big-value pairs of lines [i, end) with one table.
inline void decode_pairs(int32_t* out, int i, int end, int table) {
  if (table == 0) {
    std::fill(out + i, out + end, 0);
    return;
  }
  const LookupTable& codes = huffman_lookup().table[table];
  const int linbits = linbits_table[table];
  RingBits ring(static_cast<uint32_t>(bitstream.ring_read_bit));
  for (; i < end; i += 2) {
    ring.ensure_pair();
    const uint32_t entry = find_entry(codes, ring.bits());
    int32_t x = static_cast<int32_t>((entry >> 4) & 15);
    int32_t y = static_cast<int32_t>(entry & 15);
    if (entry & kSigned) {
      ring.skip(signed_length(entry));
      out[i] = with_sign(x, entry_sign(entry, kPairXSign));
      out[i + 1] = with_sign(y, entry_sign(entry, kPairYSign));
      continue;
    }
    ring.skip(entry_length(entry));
    if (linbits != 0 && x == 15) x += static_cast<int32_t>(ring.take(linbits));
    out[i] = ring.signed_value(x);
    if (linbits != 0 && y == 15) y += static_cast<int32_t>(ring.take(linbits));
    out[i + 1] = ring.signed_value(y);
  }
  bitstream.ring_read_bit = static_cast<int32_t>(ring.position());
}

// Sign bits of a count1 quadruple: one per non-zero value, in the order
// v, w, x, y.
constexpr int kQuadSignCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

}  // namespace

void prepare_huffman_lookup() { huffman_lookup(); }

int huffman_decode_code(int table, int32_t& x, int32_t& y) {
  const uint64_t ahead = static_cast<uint64_t>(peek_main_bits(kLookahead)) << (64 - kLookahead);
  const uint32_t entry = find_entry(huffman_lookup().table[table], ahead);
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

  // Big values that ran past the granule's bits were read from the next
  // granule's: the stream is damaged here.
  const bool big_values_fit = static_cast<int32_t>((bitstream.ring_read_bit - start) & kRingBitMask) <= limit;

  // Count1 quadruples until the granule's bits are used up. A quadruple that
  // starts at line 574 fills the two spare entries; none starts at 576.
  const LookupTable& quads = huffman_lookup().table[32 + (si.count1table_select[g][c] & 1)];
  RingBits ring(static_cast<uint32_t>(bitstream.ring_read_bit));
  while (i < kLines && static_cast<int32_t>((ring.position() - start) & kRingBitMask) < limit) {
    ring.ensure_pair();
    const uint32_t entry = find_entry(quads, ring.bits());
    const int vwxy = static_cast<int>((entry >> 4) & 15);
    if (entry & kSigned) {
      ring.skip(signed_length(entry));
      for (int k = 0; k < 4; ++k) out[i + k] = with_sign((vwxy >> (3 - k)) & 1, entry_sign(entry, 21 - k));
    } else {
      ring.skip(entry_length(entry));
      for (int k = 0; k < 4; ++k) out[i + k] = ring.signed_value((vwxy >> (3 - k)) & 1);
    }
    i += 4;
  }

  // Skip stuffing bits, or step back over a quadruple that overran.
  bitstream.ring_read_bit = (start + limit) & kRingBitMask;

  if (i < kLines) std::fill(out + i, out + kLines, 0);
  layer3.nonzero_count[c] = std::min(i, kLines);
  return big_values_fit ? 1 : 0;
}

}  // namespace decoder
