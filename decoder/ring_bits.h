// The main-data ring read through a 64-bit register, for the decoding
// loops that take many short fields in a row (Huffman code words, Layer II
// samples).
#pragma once

#include <cstdint>
#include <cstring>

#include "decoder/bitstream.h"

namespace decoder {

// The magnitude, negated when `negative` (0 or 1) is set, without a branch:
// signs are hard to predict.
inline int32_t with_sign(int32_t magnitude, uint32_t negative) {
  const int32_t mask = -static_cast<int32_t>(negative);
  return (magnitude ^ mask) - mask;
}

// The ring read through a 64-bit register: the decoding loops take fields
// from the register and reload it from memory only when fewer bits remain
// than the next step may need, so the step from one field to the next is
// a shift. Reads reach up to eight bytes past the position, which the
// ring's mirror of its first bytes keeps in circular order.
class RingBits {
 public:
  explicit RingBits(uint32_t position) : next_byte_(position >> 3) {
    refill();
    bits_ <<= position & 7;
    count_ -= static_cast<int>(position & 7);
  }

  // At least `count` (up to 57) valid bits afterwards.
  void ensure(int count) {
    if (count_ < count) refill();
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

  uint64_t bits_ = 0;
  int count_ = 0;  // valid bits at the top of bits_ (below 64 before a reload)
  uint32_t next_byte_;
};

}  // namespace decoder
