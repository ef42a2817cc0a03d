// Frame header search, stream tables and the main-data ring.
#include <gtest/gtest.h>

#include "decoder/bitstream.h"
#include "platform/file.h"
#include "stage_records.h"
#include "support/stream_fixtures.h"

namespace {

using decoder::bitstream;
using decoder::FrameHeader;
using fixtures::FrameSpec;

// What one search gives: the result code, the header it may have filled, and the file position
// where the reader stopped.
struct SearchResult {
  int code;
  FrameHeader header;
  int64_t position;
};

// Points the shared `bitstream` at a temporary file holding `bytes`. It resets `file` to null
// before the handle is released on return, so no later test reads through a closed handle.
SearchResult search(const std::vector<uint8_t>& bytes) {
  fixtures::TempFile file(bytes);
  auto handle = platform::File::open_read(file.path());
  bitstream.file = handle.get();
  SearchResult result{};
  result.header.layer = -7;  // sentinel: left alone unless the search succeeds
  result.code = decoder::find_frame_header(bitstream, result.header);
  // On success this is just past the found header. For 1000 junk bytes plus a frame it is 1000 + 4
  // = 1004.
  result.position = handle->position();
  bitstream.file = nullptr;
  return result;
}

// Concatenates the parts in order.
std::vector<uint8_t> bytes_of(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) fixtures::append(out, p);
  return out;
}

// Returns a default FrameSpec changed by `change`; the captureless lambdas below convert to this
// function pointer.
FrameSpec with(void (*change)(FrameSpec&)) {
  FrameSpec shape;
  change(shape);
  return shape;
}

TEST(FrameHeaderSearch, CasesOfTheByteByByteSearch) {
  const FrameSpec layer3;
  const FrameSpec layer1_no_crc = with([](FrameSpec& s) { s.layer = decoder::kLayerICode; });
  const FrameSpec layer1_crc =
      with([](FrameSpec& s) { s.layer = decoder::kLayerICode, s.protection_bit = 0; });
  const FrameSpec free_format = with([](FrameSpec& s) { s.bitrate_index = 0; });
  const FrameSpec reserved_rate = with([](FrameSpec& s) { s.sampling_frequency = 3; });
  const FrameSpec forbidden_bitrate = with([](FrameSpec& s) { s.bitrate_index = 15; });
  const std::vector<uint8_t> zeros(1000, 0);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
    int64_t position;  // checked when code is 0
  };
  const std::vector<Case> cases = {
      {"junk before the first frame", bytes_of({zeros, fixtures::silent_frame(layer3)}), 0, 1004},
      {"Layer I without CRC is passed over",
       bytes_of({fixtures::header_bytes(layer1_no_crc), fixtures::silent_frame(layer3)}), 0, 8},
      {"Layer I with CRC stops the search", fixtures::silent_frame(layer1_crc), decoder::kLayerI, 0},
      {"free format stops the search", fixtures::silent_frame(free_format), decoder::kFreeFormat, 0},
      {"reserved sampling frequency is passed over",
       bytes_of({fixtures::header_bytes(reserved_rate), fixtures::silent_frame(layer3)}), 0, 8},
      {"forbidden bit rate is passed over",
       bytes_of({fixtures::header_bytes(forbidden_bitrate), fixtures::silent_frame(layer3)}), 0, 8},
      {"0xFFE sync with valid fields", {0xFF, 0xE2, 0x90, 0x00, 0, 0}, decoder::kSyncFFE, 0},
      {"0xFFE sync with bad fields is passed over",
       bytes_of({{0xFF, 0xE0, 0x00, 0x00}, fixtures::silent_frame(layer3)}), 0, 8},
      {"end of file inside a header", {0x00, 0xFF, 0xFB}, decoder::kEndOfFile, 0},
      {"empty file", {}, decoder::kEndOfFile, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchResult r = search(c.bytes);
    EXPECT_EQ(r.code, c.code);
    // Each success case ends on a default-shaped frame, which reads as layer code 1 and bit rate
    // index 9.
    if (c.code == 0) {
      EXPECT_EQ(r.position, c.position);
      EXPECT_EQ(r.header.layer, 1);
      EXPECT_EQ(r.header.bitrate_index, 9);
    } else {
      EXPECT_EQ(r.header.layer, -7) << "the caller's header must stay unchanged";
    }
  }
}

// The same mode extension 3 is cleared under mode 0 and kept under mode 2.
TEST(FrameHeaderSearch, ModeExtensionIsClearedOnlyForPlainStereo) {
  FrameSpec stereo = with([](FrameSpec& s) { s.mode = 0, s.mode_extension = 3; });
  FrameSpec dual = with([](FrameSpec& s) { s.mode = 2, s.mode_extension = 3; });
  EXPECT_EQ(search(fixtures::silent_frame(stereo)).header.mode_extension, 0);
  EXPECT_EQ(search(fixtures::silent_frame(dual)).header.mode_extension, 3);
}

// Lengths are truncated. At 128 kbit/s and 44.1 kHz, 144000 × 128 / 44100 = 417.9 gives 417. With
// id 0, index 9 reads 80 kbit/s and index 8 reads 64. At 22.05 kHz, Layer III gives 72000 × 64 /
// 22050 = 208.98, so 208 bytes of 576 samples, while Layer II gives 144000 × 64 / 22050 = 417.9,
// so 417 bytes of 1152 samples.
TEST(StreamTables, BitRatesAndFrameLengths) {
  FrameHeader h{};
  h.id = 1, h.layer = decoder::kLayerIIICode, h.bitrate_index = 9, h.sampling_frequency = 0;
  EXPECT_EQ(decoder::bitrate_kbps(h), 128);
  EXPECT_EQ(decoder::frame_bytes(h), 417);
  h.id = 0;
  EXPECT_EQ(decoder::bitrate_kbps(h), 80);
  h.bitrate_index = 8;  // 64 kbit/s at 22.05 kHz
  EXPECT_EQ(decoder::frame_bytes(h), 208);
  EXPECT_EQ(decoder::samples_per_frame(h), 576);
  h.layer = decoder::kLayerIICode;  // lower-sampling-frequency Layer II frames are 144000-based
  EXPECT_EQ(decoder::true_frame_bytes(h), 417);
  EXPECT_EQ(decoder::samples_per_frame(h), 1152);
}

// Bytes 1 to 100 are written from 4050 in a ring of 4096. Byte 46 lands at 4095, 47 at 0 and 100
// at 53, and the write position ends at 4050 + 100 − 4096 = 54.
TEST(MainDataRing, AppendWrapsAndReadsAcrossTheEnd) {
  std::vector<uint8_t> data(100);
  for (int i = 0; i < 100; ++i) data[i] = static_cast<uint8_t>(i + 1);
  fixtures::TempFile file(data);
  auto handle = platform::File::open_read(file.path());
  bitstream.file = handle.get();
  bitstream.ring_write_pos = 4050;
  EXPECT_EQ(decoder::append_main_data(bitstream, 100), decoder::kOk);
  bitstream.file = nullptr;

  EXPECT_EQ(bitstream.ring_write_pos, 54u);
  EXPECT_EQ(bitstream.main_data_ring[4095], 46);
  EXPECT_EQ(bitstream.main_data_ring[0], 47);
  EXPECT_EQ(bitstream.main_data_ring[53], 100);

  // The last ring byte, then bits of ring bytes 0 and 1.
  bitstream.ring_read_bit = 32760;
  // 20 bits from bit 32760 (byte 4095): all of 46, all of 47, and the high 4 bits of 48. The read
  // bit wraps to 32780 − 32768 = 12.
  uint32_t expected = (46u << 12) | (47u << 4) | (48u >> 4);
  EXPECT_EQ(decoder::get_main_bits(bitstream, 20), expected);
  EXPECT_EQ(bitstream.ring_read_bit, 12);

  // A zero-bit read returns 0 and leaves the read bit where it is. A negative skip wraps back
  // across the start.
  EXPECT_EQ(decoder::get_main_bits(bitstream, 0), 0u);
  EXPECT_EQ(bitstream.ring_read_bit, 12);
  decoder::skip_main_bits(bitstream, -20);
  EXPECT_EQ(bitstream.ring_read_bit, 32760);
}

// Only 10 of the 50 bytes asked for exist. The call reports end of file, yet the write position
// still moves the full 50.
TEST(MainDataRing, ShortReadStillAdvancesTheRing) {
  fixtures::TempFile file(std::vector<uint8_t>(10, 0xAB));
  auto handle = platform::File::open_read(file.path());
  bitstream.file = handle.get();
  bitstream.ring_write_pos = 0;
  EXPECT_EQ(decoder::append_main_data(bitstream, 50), decoder::kEndOfFile);
  EXPECT_EQ(bitstream.ring_write_pos, 50u);
  bitstream.file = nullptr;
}

}  // namespace
