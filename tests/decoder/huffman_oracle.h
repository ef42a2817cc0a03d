// A plain Huffman decoder straight from the sorted code tables, one code
// word at a time, as the standard describes it: the reference the tests
// hold the decoder's look-up rows against.
#pragma once

#include <cstdint>

#include "decoder/bitstream.h"
#include "decoder/huffman_tables.h"
#include "stage_records.h"

namespace huffman_oracle {

inline int code_length(uint32_t entry) { return static_cast<int>((entry >> 8) & 31); }

// Decodes one code word of table t (0..31 pairs, 32 and 33 the quadruple
// tables A and B) at the reader's position; gives x and y (vwxy and 0 for
// the quadruple tables) and returns the code word's length.
inline int decode_code(int table, int32_t& x, int32_t& y) {
  constexpr int kLookahead = 19;  // the longest code word
  const uint32_t ahead = decoder::peek_main_bits(decoder::bitstream, kLookahead);
  const uint32_t* entries = decoder::huffman_tables[table];
  for (int e = 0; e < decoder::huffman_table_entries[table]; ++e) {
    const int length = code_length(entries[e]);
    if (length == 0 || (ahead >> (kLookahead - length)) == (entries[e] >> (32 - length))) {
      x = static_cast<int32_t>((entries[e] >> 4) & 15);
      y = static_cast<int32_t>(entries[e] & 15);
      decoder::skip_main_bits(decoder::bitstream, length);
      return length;
    }
  }
  x = y = 0;
  return 0;
}

// The four values of a count1 quadruple with its sign bits read (v, w, x,
// y in that order, 1 meaning negative); returns the sign bits read.
inline int read_quad_signs(int32_t vwxy, int32_t values[4]) {
  int count = 0;
  for (int k = 0; k < 4; ++k) {
    values[k] = (vwxy >> (3 - k)) & 1;
    if (values[k] != 0) {
      ++count;
      if (decoder::get_main_bits(decoder::bitstream, 1)) values[k] = -1;
    }
  }
  return count;
}

}  // namespace huffman_oracle
