// Bitstream input: the file operations on the engine's open file, the
// header reader over header_bytes, the search for the next valid frame
// header, and the main-data ring (the Layer III bit reservoir, also used
// by Layers I and II) with its bit reader. Each operation works on the
// Bitstream record it is given.
#pragma once

#include <cstdint>
#include <cstring>

#include "decoder/frame_header.h"

namespace platform {
class File;
}

namespace decoder {

constexpr int kRingSize = 4096;
constexpr int kRingSpill = 2048;  // the largest payload of a valid frame fits
constexpr int32_t kRingBitMask = kRingSize * 8 - 1;
// Ring bytes 0..7 are mirrored after byte 4095, so that an 8-byte fetch
// from any ring byte sees the bytes that follow it in circular order.
constexpr int kRingMirror = 8;

struct Bitstream {
  platform::File* file = nullptr;  // the engine's open file

  // A header, a CRC word or a frame's side information, loaded whole.
  // Four spare bytes let a 4-byte fetch near the end stay inside the store.
  uint8_t header_bytes[32 + 4] = {};
  int32_t header_bit = 0;

  // The ring, followed by a spill area whose first bytes always mirror the
  // ring's first kRingMirror bytes, so fetches never wrap by hand.
  uint8_t main_data_ring[kRingSize + kRingSpill] = {};
  uint32_t ring_write_pos = 0;
  int32_t ring_read_bit = 0;
};

// File read on in.file: codes kOk, kReadError, kEndOfFile. The frame
// search (frame_sync) places the file; the stages read forward.
int read_file_bytes(Bitstream& in, uint8_t* destination, int count);

// Header reader.
int load_header_bytes(Bitstream& in, int count);
int shift_header_byte(Bitstream& in);
void parse_frame_header(Bitstream& in, FrameHeader& header);
// The twelve fields from the 20 bits that follow a sync word.
FrameHeader header_from_fields(uint32_t fields);
bool is_bad_frame_header(const FrameHeader& header);
// One byte-by-byte search for a header that passes is_bad_frame_header,
// telling the kinds apart by its codes (kSyncFFE, kLayerI, kFreeFormat).
// The engine's frame search (frame_sync) plays those kinds too, and
// refuses only a stream that no frame confirms.
int find_frame_header(Bitstream& in, FrameHeader& header);
uint32_t skip_crc(Bitstream& in);

// Main-data ring.
int append_main_data(Bitstream& in, int count);

// Layers I and II, which keep no reservoir: the frame's bytes after its
// header and CRC word, read into the emptied ring. Returns their count;
// `complete` is false when the file ended inside them.
int32_t load_frame_payload(Bitstream& in, const FrameHeader& header, bool& complete);

inline uint32_t fetch_bits(const uint8_t* bytes, int32_t bit, int count) {
  const uint8_t* p = bytes + (bit >> 3);
  uint32_t word = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  return (word << (bit & 7)) >> (32 - count);
}

// Inline: the side information reads some sixty fields a frame.
inline uint32_t get_header_bits(Bitstream& in, int count) {
  uint32_t value = fetch_bits(in.header_bytes, in.header_bit, count);
  in.header_bit += count;
  return value;
}

inline uint32_t peek_main_bits(const Bitstream& in, int count) {
  return fetch_bits(in.main_data_ring, in.ring_read_bit, count);
}

inline void skip_main_bits(Bitstream& in, int count) {
  in.ring_read_bit = (in.ring_read_bit + count) & kRingBitMask;
}

inline uint32_t get_main_bits(Bitstream& in, int count) {
  if (count == 0) return 0;
  uint32_t value = peek_main_bits(in, count);
  skip_main_bits(in, count);
  return value;
}

// The magnitude, negated when `negative` (0 or 1) is set, without a branch:
// signs are hard to predict.
inline int32_t with_sign(int32_t magnitude, uint32_t negative) {
  const int32_t mask = -static_cast<int32_t>(negative);
  return (magnitude ^ mask) - mask;
}

// The main data ring read through a 64-bit register: the decoding loops
// take code words from the register and reload it from memory only when
// fewer bits remain than the next step may need, so the step from one
// code word to the next is a table load and a shift.
class RingBits {
 public:
  RingBits(const uint8_t* ring, uint32_t position) : ring_(ring), next_byte_(position >> 3) {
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

  // Takes `count` bits (0..25): a width of 0 gives 0.
  uint32_t take_any(int count) {
    const uint32_t value = static_cast<uint32_t>((bits_ >> 1) >> (63 - count));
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
    std::memcpy(&word, ring_ + next_byte_, sizeof word);
    // Bits of a byte only partly taken in are taken again, to the same
    // places, by the next reload.
    bits_ |= __builtin_bswap64(word) >> count_;
    const int bytes = (64 - count_) >> 3;
    count_ += 8 * bytes;
    next_byte_ = (next_byte_ + static_cast<uint32_t>(bytes)) & (kRingSize - 1);
  }

  const uint8_t* ring_;
  uint64_t bits_ = 0;
  int count_ = 0;  // valid bits at the top of bits_ (below 64 before a reload)
  uint32_t next_byte_;
};

// Clears the ring positions for a new playback or a frame of Layer I or II.
inline void reset_main_data_ring(Bitstream& in) {
  in.ring_write_pos = 0;
  in.ring_read_bit = 0;
}

}  // namespace decoder
