#include "decoder/huffman.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "decoder/bitstream.h"
#include "decoder/float_lanes.h"
#include "decoder/huffman_tables.h"

namespace decoder {

namespace {

constexpr int kLookahead = 19;  // the longest code word
constexpr int kBigValuesMax = 288;
constexpr int kLastBand = 21;  // last entry of a cur_long_end row
constexpr int kLines = 576;
// The largest pair of a table with `linbits`: a 19-bit code word, two
// linbits fields and two sign bits (47 bits at most).
constexpr int largest_pair_bits(int linbits) { return kLookahead + 2 * linbits + 2; }

// Fields of the sorted code tables.
constexpr int code_length(uint32_t word) { return static_cast<int>((word >> 8) & 31); }
constexpr int code_x(uint32_t word) { return static_cast<int>((word >> 4) & 15); }
constexpr int code_y(uint32_t word) { return static_cast<int>(word & 15); }

constexpr bool is_quad_table(int table) { return table >= 32; }

// The code tables as direct look-up rows: the first bits of the look-ahead
// index a row whose entry decodes what they begin. One probe finds nearly
// every code word, two find the rest, and neither depends on how many
// entries precede it.
//
// A resolved entry holds one or two symbols (pairs, or quadruples in the
// count1 tables) whose code words and sign bits all lie within the row's
// bits, with their signs applied, so that the decoding loop takes them in
// one step. Two symbols are taken together only where the region, or the
// granule's bits, leave room for the second; `first_length` says how far
// the first reaches alone.
//
// Entry fields, 32 bits:
//   bits 0..4    length: bits of all symbols the entry holds (with their
//                signs); of the code word alone in an unresolved entry;
//                the second row's bit count in a link
//   bits 5..9    first_length: bits of the first symbol with its signs
//   bits 10..11  kind: 1 for one resolved symbol, 3 for two (bit 10 marks
//                a resolved entry, bit 11 a second symbol, each one test);
//                0 where the sign bits or a linbits field lie past the
//                row's bits; 2 for a link, where the code word is longer
//                than the row's bits
//   bits 12..31  values: resolved pairs x, y, x, y, five-bit signed fields
//                from bit 12 up; resolved quadruples a code byte each
//                (kQuadValues); unresolved x and y (vwxy) in four bits
//                each; a link the second row's start from the first row's
using Entry = uint32_t;

constexpr int kFirstLengthShift = 5;
constexpr int kKindShift = 10;
constexpr int kOneSymbolKind = 1;
constexpr int kTwoSymbolsKind = 3;
constexpr int kLinkKind = 2;
constexpr int kValuesShift = 12;
constexpr int kPairFieldBits = 5;

constexpr int entry_length(Entry entry) { return static_cast<int>(entry & 31); }
constexpr int entry_first_length(Entry entry) { return static_cast<int>((entry >> kFirstLengthShift) & 31); }
constexpr int entry_kind(Entry entry) { return static_cast<int>((entry >> kKindShift) & 3); }
constexpr bool is_resolved(Entry entry) { return (entry >> kKindShift) & 1; }
// Lines an entry's symbols cover, when all of them are taken: 2 or 4 for
// pairs.
constexpr int pair_lines(Entry entry) { return 2 + static_cast<int>((entry >> kKindShift) & 2); }
constexpr uint32_t entry_values(Entry entry) { return entry >> kValuesShift; }
// Code byte k of a resolved quadruple entry.
constexpr int quad_code(Entry entry, int k) {
  return static_cast<int>((entry_values(entry) >> (8 * k)) & 255);
}
// Four-bit field k of an unresolved entry.
constexpr int unresolved_value(Entry entry, int k) {
  return static_cast<int>((entry_values(entry) >> (4 * k)) & 15);
}

// Bits of the first row of every table: the longest code words then take
// a second probe, but most sequences of two short ones resolve at once.
constexpr int kPairRowBits = 10;
// Every count1 code word with its sign bits fits ten bits.
constexpr int kQuadRowBits = 10;
constexpr int kFirstRowBits = std::max(kPairRowBits, kQuadRowBits);

// The four values of a count1 quadruple from its code byte: the magnitudes
// of v, w, x, y in bits 7..4 (v highest), their signs (1: negative) in bits
// 3..0.
alignas(16) constexpr auto kQuadValues = [] {
  std::array<std::array<int32_t, 4>, 256> values{};
  for (int code = 0; code < 256; ++code) {
    for (int k = 0; k < 4; ++k) {
      const int bit = 3 - k;
      const int magnitude = (code >> (4 + bit)) & 1;
      values[code][k] = (code >> bit) & 1 ? -magnitude : magnitude;
    }
  }
  return values;
}();

// The word of a sorted table whose code word begins `ahead` (left-aligned):
// the last word not above it, the tables being complete codes.
constexpr uint32_t code_word_at(int table, uint64_t ahead) {
  const uint32_t* words = huffman_tables[table];
  const uint32_t* end = words + huffman_table_entries[table];
  const uint32_t key = static_cast<uint32_t>(ahead >> 32) | ((1u << (32 - kLookahead)) - 1);
  const uint32_t* found = std::upper_bound(words, end, key);
  return found == words ? words[0] : found[-1];
}

// One symbol at bit `at` of the look-ahead `ahead`, of which `known` bits
// are given.
struct Symbol {
  bool resolved = false;  // code word and sign bits within the known bits, no linbits
  int code_bits = 0;      // the code word's length
  int bits = 0;           // with the sign bits, when resolved
  int x = 0;              // magnitudes; vwxy in x for quadruples
  int y = 0;
  uint32_t values = 0;  // resolved: x, y with signs as five-bit fields, or the quadruple's code byte
};

constexpr Symbol decode_symbol(int table, uint64_t ahead, int known, int at) {
  const uint32_t word = code_word_at(table, ahead << at);
  Symbol s;
  s.code_bits = code_length(word);
  s.x = code_x(word);
  s.y = code_y(word);
  int next = at + s.code_bits;
  if (next > known) return s;
  auto negative = [&] { return static_cast<int>((ahead >> (63 - next++)) & 1); };
  if (is_quad_table(table)) {
    int signs = 0;
    for (int bit = 3; bit >= 0; --bit) {
      if (!((s.x >> bit) & 1)) continue;
      if (next >= known) return s;
      signs |= negative() << bit;
    }
    s.values = static_cast<uint32_t>(s.x << 4 | signs);
  } else {
    // A linbits field between code word and sign leaves the value unknown.
    if (linbits_table[table] != 0 && (s.x == 15 || s.y == 15)) return s;
    if (next + (s.x != 0) + (s.y != 0) > known) return s;
    const int x = s.x != 0 && negative() ? -s.x : s.x;
    const int y = s.y != 0 && negative() ? -s.y : s.y;
    constexpr uint32_t kField = (1u << kPairFieldBits) - 1;
    s.values = (static_cast<uint32_t>(x) & kField) | (static_cast<uint32_t>(y) & kField) << kPairFieldBits;
  }
  s.resolved = true;
  s.bits = next - at;
  return s;
}

constexpr Entry resolved_entry(const Symbol& first, int length, int symbols, uint32_t values) {
  return static_cast<Entry>(length) | static_cast<Entry>(first.bits) << kFirstLengthShift |
         static_cast<Entry>(symbols == 2 ? kTwoSymbolsKind : kOneSymbolKind) << kKindShift |
         values << kValuesShift;
}

constexpr Entry unresolved_entry(const Symbol& s) {
  return static_cast<Entry>(s.code_bits) | static_cast<Entry>(s.x | s.y << 4) << kValuesShift;
}

// The entry for `known` bits of look-ahead, left-aligned in `ahead`, whose
// first code word lies within them; a second symbol joins it where
// `second_allowed` and it lies within them too.
constexpr Entry row_entry(int table, uint64_t ahead, int known, bool second_allowed) {
  const Symbol first = decode_symbol(table, ahead, known, 0);
  if (!first.resolved) return unresolved_entry(first);
  if (second_allowed && first.bits > 0) {
    const Symbol second = decode_symbol(table, ahead, known, first.bits);
    if (second.resolved) {
      const int shift = is_quad_table(table) ? 8 : 2 * kPairFieldBits;
      return resolved_entry(first, first.bits + second.bits, 2, first.values | second.values << shift);
    }
  }
  return resolved_entry(first, first.bits, 1, first.values);
}

// Tables that share their code words (and, for pairs, whether linbits
// follow) share their rows: the first table number with the same rows.
constexpr int row_owner(int table) {
  for (int u = 0; u < table; ++u) {
    const bool same_words = huffman_table_source[u] == huffman_table_source[table];
    const bool same_linbits = is_quad_table(table) || (linbits_table[u] != 0) == (linbits_table[table] != 0);
    if (same_words && same_linbits) return u;
  }
  return table;
}

constexpr int first_row_bits(int table) {
  if (table == 0) return 1;
  return is_quad_table(table) ? kQuadRowBits : kPairRowBits;
}

// Bits of the second row under each first-row prefix: enough for its
// longest code word and sign bits; 0 where every code word under it fits
// the first row.
constexpr std::array<int, 1 << kFirstRowBits> second_row_bits(int table) {
  const int first_bits = first_row_bits(table);
  const int sign_bits = is_quad_table(table) ? 4 : 2;
  std::array<int, 1 << kFirstRowBits> bits{};
  for (int e = 0; e < huffman_table_entries[table]; ++e) {
    const uint32_t word = huffman_tables[table][e];
    if (code_length(word) > first_bits) {
      int& row = bits[word >> (32 - first_bits)];
      row = std::max(row, code_length(word) - first_bits + sign_bits);
    }
  }
  return bits;
}

constexpr int rows_of_table(int table) {
  int rows = 1 << first_row_bits(table);
  for (const int second_bits : second_row_bits(table)) rows += second_bits > 0 ? 1 << second_bits : 0;
  return rows;
}

// The rows of one table: the first row, then the second rows the links
// in it lead to. Built table by table, so that each is a small piece of
// work for the compiler.
template <int kTable>
constexpr auto build_rows() {
  constexpr int kFirstBits = first_row_bits(kTable);
  std::array<Entry, rows_of_table(kTable)> rows{};
  const auto second_rows = second_row_bits(kTable);
  uint32_t next = 1u << kFirstBits;
  for (uint32_t prefix = 0; prefix < (1u << kFirstBits); ++prefix) {
    const uint64_t ahead = static_cast<uint64_t>(prefix) << (64 - kFirstBits);
    const int second_bits = second_rows[prefix];
    if (second_bits == 0) {
      rows[prefix] = row_entry(kTable, ahead, kFirstBits, true);
      continue;
    }
    rows[prefix] = static_cast<Entry>(second_bits) | Entry{kLinkKind} << kKindShift | next << kValuesShift;
    for (uint64_t rest = 0; rest < (uint64_t{1} << second_bits); ++rest) {
      const uint64_t known = ahead | rest << (64 - kFirstBits - second_bits);
      rows[next++] = row_entry(kTable, known, kFirstBits + second_bits, false);
    }
  }
  return rows;
}

template <int kTable>
constexpr auto kTableRows = build_rows<kTable>();

struct LookupTable {
  int first_bits;
  const Entry* rows;  // the first row; second rows follow it
};

constexpr auto kLookupTables = []<int... kTable>(std::integer_sequence<int, kTable...>) {
  return std::array<LookupTable, 34>{
      LookupTable{first_row_bits(kTable), kTableRows<row_owner(kTable)>.data()}...};
}
(std::make_integer_sequence<int, 34>{});

// Every count1 code word and its signs fit the first row: the count1 loop
// never needs a second probe.
constexpr bool quad_rows_resolve() {
  for (int t = 32; t < 34; ++t) {
    for (int k = 0; k < (1 << first_row_bits(t)); ++k) {
      if (!is_resolved(kLookupTables[t].rows[k])) return false;
    }
  }
  return true;
}
static_assert(quad_rows_resolve());

// The entry of the second row a link leads to, for the look-ahead `bits`
// (most significant first) whose first bits led to the link.
inline Entry linked_entry(const LookupTable& table, Entry link, uint64_t bits) {
  const int second_bits = entry_length(link);
  return table.rows[entry_values(link) + ((bits << table.first_bits) >> (64 - second_bits))];
}

using Ints4 = int32_t __attribute__((vector_size(16)));

// The two pairs of a resolved entry as lines i .. i + 3 (the second pair's
// lines are overwritten later where the entry's second pair is not taken;
// at line 574 they fall on the two spare entries after the 576 lines).
// Each lane shifts its five-bit field to the top, then brings it down with
// its sign.
inline void store_pairs(int32_t* line, Entry entry) {
  constexpr int kTop = 32 - kValuesShift - kPairFieldBits;
  const Ints4 to_top = {kTop, kTop - kPairFieldBits, kTop - 2 * kPairFieldBits, kTop - 3 * kPairFieldBits};
  const Ints4 fields = Ints4{} + static_cast<int32_t>(entry);
  const Ints4 lines = (fields << to_top) >> (32 - kPairFieldBits);
  std::memcpy(line, &lines, sizeof lines);
}

// A pair that the first row leaves unresolved: a link to the second row,
// or a code word whose linbits or sign bits follow it.
inline void take_unresolved_pair(RingBits& ring, const LookupTable& codes, Entry entry, int linbits,
                                 int32_t* line) {
  // Reloading only for the table's own largest pair saves most reloads:
  // linbits fields are mostly short.
  ring.ensure(largest_pair_bits(linbits));
  if (entry_kind(entry) == kLinkKind) {
    entry = linked_entry(codes, entry, ring.bits());
    if (is_resolved(entry)) {
      store_pairs(line, entry);
      ring.skip(entry_first_length(entry));
      return;
    }
  }
  ring.skip(entry_length(entry));
  int32_t x = unresolved_value(entry, 0);
  int32_t y = unresolved_value(entry, 1);
  if (linbits != 0 && x == 15) x += static_cast<int32_t>(ring.take(linbits));
  line[0] = ring.signed_value(x);
  if (linbits != 0 && y == 15) y += static_cast<int32_t>(ring.take(linbits));
  line[1] = ring.signed_value(y);
}

// Big-value pairs of lines [i, end) with one table; `out` holds the 576
// lines and the two spare entries after them.
DECODER_HOT_LOOP void decode_pairs(Bitstream& in, int32_t* out, int i, int end, int table) {
  if (table == 0) {
    std::fill(out + i, out + end, 0);
    return;
  }
  const LookupTable& codes = kLookupTables[table];
  const Entry* rows = codes.rows;
  const int index_shift = 64 - codes.first_bits;
  const int linbits = linbits_table[table];
  RingBits ring(in.main_data_ring, static_cast<uint32_t>(in.ring_read_bit));
  // The loop walks a pointer: an index costs a sign extension and an
  // address computation a step.
  int32_t* line = out + i;
  // One code word, or two where the entry holds two and `both` allows.
  auto step = [&](bool both) {
    // A resolved entry takes no more than the row's bits.
    ring.ensure(kFirstRowBits);
    const Entry entry = rows[ring.bits() >> index_shift];
    if (!is_resolved(entry)) {
      take_unresolved_pair(ring, codes, entry, linbits, line);
      line += 2;
      return;
    }
    store_pairs(line, entry);
    ring.skip(both ? entry_length(entry) : entry_first_length(entry));
    line += both ? pair_lines(entry) : 2;
  };
  // While four lines remain every symbol an entry holds is taken; the
  // region's last pair takes only an entry's first.
  if (end - i >= 4) {
    const int32_t* const four_left = out + end - 3;
    while (line < four_left) step(true);
  }
  if (line < out + end) step(false);
  in.ring_read_bit = static_cast<int32_t>(ring.position());
}

// Count1 quadruples from line i while the granule has bits `left` and
// lines remain; returns the line after the last quadruple. A quadruple that
// starts at line 574 fills the two spare entries; none starts at 576.
inline int decode_quads(const Bitstream& in, int32_t* out, int i, int left, int table) {
  const LookupTable& codes = kLookupTables[table];
  const Entry* rows = codes.rows;
  const int index_shift = 64 - codes.first_bits;
  RingBits ring(in.main_data_ring, static_cast<uint32_t>(in.ring_read_bit));
  // One entry: its first quadruple, and its second where it holds one
  // (second > 0) and the granule's bits and lines leave room; the
  // arithmetic keeps that hard-to-predict choice free of branches.
  // `near_end`: fewer than eight lines remain.
  auto step = [&](bool near_end) {
    ring.ensure(kFirstRowBits);
    const Entry entry = rows[ring.bits() >> index_shift];
    std::memcpy(out + i, kQuadValues[quad_code(entry, 0)].data(), 4 * sizeof(int32_t));
    const int first = entry_first_length(entry);
    const int second = entry_length(entry) - first;
    const int room = static_cast<int>(left > first) & static_cast<int>(!near_end || i + 4 < kLines);
    const int taken = second & -room;
    // The second's lines are stored ahead of the choice where they lie
    // within the granule: a quadruple not taken is overwritten.
    if (!near_end || taken != 0) {
      std::memcpy(out + i + 4, kQuadValues[quad_code(entry, 1)].data(), 4 * sizeof(int32_t));
    }
    ring.skip(first + taken);
    left -= first + taken;
    i += 4 + 4 * static_cast<int>(taken != 0);
  };
  while (i + 8 <= kLines && left > 0) step(false);
  while (i < kLines && left > 0) step(true);
  return i;
}

}  // namespace

DECODER_HOT_LOOP int decode_huffman(Layer3State& l3, Bitstream& in, int granule, int channel, int part2) {
  const SideInfo& si = l3.side_info;
  const int g = granule;
  const int c = channel;
  const int32_t* long_end = l3.cur_long_end;
  int32_t* out = l3.quantized[c];

  const int32_t start = in.ring_read_bit;
  const int32_t limit = si.part2_3_length[g][c] - part2;

  // A big_values above 288 would run past the 576 lines.
  const int bv2 = 2 * std::min(si.big_values[g][c], kBigValuesMax);
  int region_end[3];
  if (si.window_switching_flag[g][c]) {
    const bool short_only = si.block_type[g][c] == 2 && !si.mixed_block_flag[g][c];
    const int end0 = short_only ? 3 * (l3.cur_short_end[2] + 1) : long_end[7] + 1;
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
      decode_pairs(in, out, i, region_end[r], si.table_select[g][c][r] & 31);
      i = region_end[r];
    }
  }

  // Big values that ran past the granule's bits were read from the next
  // granule's: the stream is damaged here.
  const int32_t used = (in.ring_read_bit - start) & kRingBitMask;
  const bool big_values_fit = used <= limit;

  // Count1 quadruples until the granule's bits are used up.
  i = decode_quads(in, out, i, limit - used, 32 + (si.count1table_select[g][c] & 1));

  // Skip stuffing bits, or step back over a quadruple that overran.
  in.ring_read_bit = (start + limit) & kRingBitMask;

  if (i < kLines) std::fill(out + i, out + kLines, 0);
  l3.nonzero_count[c] = std::min(i, kLines);
  return big_values_fit ? 1 : 0;
}

}  // namespace decoder
