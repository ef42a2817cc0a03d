// The Huffman code tables of ISO/IEC 11172-3 Annex B Table B.7, in the
// sorted form the decoder builds its look-up rows from.
#pragma once

#include <cstdint>

namespace decoder {

// Each entry: code word left-aligned in bits 31..32-len, len in bits 12..8,
// x in bits 7..4, y in bits 3..0 (vwxy in bits 7..4 for the quad tables).
// Sorted ascending. Index 0..31 pair tables, 32 table A, 33 table B.
extern const uint32_t* const huffman_tables[34];
extern const int32_t huffman_table_entries[34];

// ISO/IEC 11172-3 linbits of tables 0..31.
inline constexpr int32_t linbits_table[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0, 0, 0, 0,
                                              1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13};

}  // namespace decoder
