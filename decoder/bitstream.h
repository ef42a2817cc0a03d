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
uint32_t get_header_bits(Bitstream& in, int count);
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

// Clears the ring positions for a new playback or a frame of Layer I or II.
inline void reset_main_data_ring(Bitstream& in) {
  in.ring_write_pos = 0;
  in.ring_read_bit = 0;
}

}  // namespace decoder
