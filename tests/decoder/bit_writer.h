// Builds bit strings for the Layer III reader tests and places them where
// the decoder reads them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "decoder/bitstream.h"
#include "stage_records.h"

namespace testing_bits {

// Appends fields most significant bit first; the last byte is zero-padded.
class BitWriter {
 public:
  BitWriter& put(uint32_t value, int bits) {
    for (int b = bits - 1; b >= 0; --b) put_bit((value >> b) & 1);
    return *this;
  }
  // A string of '0' and '1'; other characters (spaces) are ignored.
  BitWriter& put(std::string_view bits) {
    for (char ch : bits) {
      if (ch == '0' || ch == '1') put_bit(ch == '1');
    }
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  int bit_count() const { return bits_; }

 private:
  void put_bit(bool bit) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
    ++bits_;
  }
  std::vector<uint8_t> bytes_;
  int bits_ = 0;
};

// Sets one ring byte, keeping the spill area's mirror of the first
// kRingMirror bytes, as the decoder keeps it.
inline void set_ring_byte(int index, uint8_t value) {
  auto& b = decoder::bitstream;
  index &= decoder::kRingSize - 1;
  b.main_data_ring[index] = value;
  if (index < decoder::kRingMirror) b.main_data_ring[decoder::kRingSize + index] = value;
}

// Copies bytes into the ring from byte `first` on (wrapping), zeroes the 8
// bytes after them, and points the reader at their first bit.
inline void load_ring(const std::vector<uint8_t>& bytes, int first = 0) {
  const int size = static_cast<int>(bytes.size());
  for (int i = 0; i < size + 8; ++i) set_ring_byte(first + i, i < size ? bytes[i] : 0);
  decoder::bitstream.ring_read_bit = (first * 8) & decoder::kRingBitMask;
}

}  // namespace testing_bits
