/*
 * Reads the engine's open file into two stores: a four-byte header window that the frame search
 * slides one byte at a time, and the main-data ring that frame payloads are appended to. Each
 * header load resets header_bit, so the next get_header_bits calls read from byte 0 of what was
 * just loaded.
 */
#include "decoder/bitstream.h"

#include <algorithm>

#include "platform/file.h"

namespace decoder {

// A short read is kEndOfFile even when some bytes arrived.
int read_file_bytes(Bitstream& in, uint8_t* destination, int count) {
  if (in.file == nullptr) return kReadError;
  int32_t got = in.file->read(destination, count);
  if (got < 0) return kReadError;
  return got < count ? kEndOfFile : kOk;
}

int load_header_bytes(Bitstream& in, int count) {
  int code = read_file_bytes(in, in.header_bytes, count);
  in.header_bit = 0;
  return code;
}

// Bytes 1..3 move down and one new byte fills byte 3, so the search tries every byte offset.
int shift_header_byte(Bitstream& in) {
  uint8_t* bytes = in.header_bytes;
  bytes[0] = bytes[1];
  bytes[1] = bytes[2];
  bytes[2] = bytes[3];
  int code = read_file_bytes(in, bytes + 3, 1);
  in.header_bit = 0;
  return code;
}

FrameHeader header_from_fields(uint32_t fields) {
  FrameHeader h{};
  // Fields come most significant first: the first take(1) reads bit 19, the last take(2) bits
  // 1..0; the widths sum to 20.
  auto take = [&fields, bit = 20](int count) mutable {
    bit -= count;
    return static_cast<int32_t>((fields >> bit) & ((1u << count) - 1));
  };
  h.id = take(1);
  h.layer = take(2);
  h.protection_bit = take(1);
  h.bitrate_index = take(4);
  h.sampling_frequency = take(2);
  h.padding_bit = take(1);
  h.private_bit = take(1);
  h.mode = take(2);
  h.mode_extension = take(2);
  h.copy_bit = take(1);
  h.home_bit = take(1);
  h.emphasis = take(2);
  if (h.mode == 0) h.mode_extension = 0;
  return h;
}

void parse_frame_header(Bitstream& in, FrameHeader& h) { h = header_from_fields(get_header_bits(in, 20)); }

bool is_bad_frame_header(const FrameHeader& h) {
  return h.layer == kLayerReservedCode || h.bitrate_index == 15 || h.sampling_frequency == 3 ||
         (h.id == 1 && h.layer == kLayerICode && h.protection_bit == 1);
}

int find_frame_header(Bitstream& in, FrameHeader& header) {
  int code = load_header_bytes(in, 4);
  if (code != kOk) return code;
  FrameHeader found{};
  for (;;) {
    uint32_t sync = get_header_bits(in, 12);
    // A rejected header falls through to the shift, whose reset of header_bit restarts the
    // twelve-bit test at the next byte.
    if (sync == 0xFFF) {
      parse_frame_header(in, found);
      if (!is_bad_frame_header(found)) break;
    } else if (sync == 0xFFE) {
      parse_frame_header(in, found);
      if (!is_bad_frame_header(found)) return kSyncFFE;
    }
    code = shift_header_byte(in);
    if (code != kOk) return code;
  }
  // Only kOk fills header; kLayerI, kFreeFormat and kSyncFFE leave it untouched.
  if (found.layer == kLayerICode) return kLayerI;
  if (found.bitrate_index == 0) return kFreeFormat;
  header = found;
  return kOk;
}

uint32_t skip_crc(Bitstream& in) {
  load_header_bytes(in, 2);
  return get_header_bits(in, 16);
}

int32_t load_frame_payload(Bitstream& in, const FrameHeader& header, bool& complete) {
  // If frame_file_bytes gives 417 and protection_bit is 0, the payload is 411 bytes.
  const int header_size = header.protection_bit == 0 ? 6 : 4;
  const int32_t payload = std::max(0, frame_file_bytes(header) - header_size);
  reset_main_data_ring(in);
  complete = append_main_data(in, payload) == kOk;
  return payload;
}

int append_main_data(Bitstream& in, int count) {
  uint8_t* ring = in.main_data_ring;
  uint32_t write = in.ring_write_pos;
  // A count past the spill area cannot come from a valid frame; read the
  // excess in pieces so the ring stays in bounds whatever the stream says.
  int code = kOk;
  while (count > 0) {
    int piece = count < kRingSpill ? count : kRingSpill;
    int piece_code = read_file_bytes(in, ring + write, piece);
    if (piece_code != kOk && code == kOk) code = piece_code;
    write += static_cast<uint32_t>(piece);
    // With write at 4000, a 200-byte piece reaches 4200: the 104 bytes past 4096 move to the ring
    // start and write becomes 104.
    if (write >= kRingSize) {
      std::memcpy(ring, ring + kRingSize, write - kRingSize);
      write -= kRingSize;
    }
    count -= piece;
  }
  std::memcpy(ring + kRingSize, ring, kRingMirror);
  in.ring_write_pos = write;
  return code;
}

}  // namespace decoder
