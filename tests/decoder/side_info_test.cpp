// Layer III side information: lengths and the field layout of all four
// frame kinds, with the fields a frame does not carry left alone.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "bit_writer.h"
#include "decoder/bitstream.h"
#include "decoder/side_info.h"
#include "platform/file.h"
#include "stage_records.h"
#include "support/stream_fixtures.h"

namespace {

using decoder::SideInfo;
using testing_bits::BitWriter;

// Every word of both the expected and the decoded SideInfo starts as this value, so a field the
// frame does not carry must come back unchanged.
constexpr int32_t kStale = -7;

// Copies sizeof si bytes into 81 words, relying on SideInfo being exactly 81 int32 fields, so
// whole structures compare in one expectation.
std::array<int32_t, 81> words_of(const SideInfo& si) {
  std::array<int32_t, 81> words;
  std::memcpy(words.data(), &si, sizeof si);
  return words;
}

SideInfo stale_side_info() {
  SideInfo si;
  std::array<int32_t, 81> words;
  words.fill(kStale);
  std::memcpy(&si, words.data(), sizeof si);
  return si;
}

struct LayoutCase {
  const char* name;
  int id;
  int mode;
  // MPEG-1 stereo: 9 + 3 private + 8 scfsi + 2 granules * 2 channels * 59 bits = 256 bits = 32
  // bytes.
  int length;        // side-information bytes
  int private_bits;  // dropped after main_data_begin
};

// Writes a frame's side information from pseudo-random field values, in the
// layout of the two standards, and records what the reader must return: a
// width or order mistake anywhere shifts every later field.
TEST(SideInfo, ReadsEveryLayoutFieldByField) {
  const LayoutCase cases[] = {
      {"MPEG-1 stereo", 1, 0, 32, 3},
      {"MPEG-1 single channel", 1, 3, 17, 5},
      {"lower sampling frequency, joint stereo", 0, 1, 17, 2},
      {"lower sampling frequency, single channel", 0, 3, 9, 1},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    decoder::FrameHeader header{};
    header.id = c.id;
    header.layer = decoder::kLayerIIICode;
    header.mode = c.mode;
    header.protection_bit = 1;
    EXPECT_EQ(decoder::side_info_length(header), c.length);
    EXPECT_EQ(decoder::header_and_side_info_length(header), 4 + c.length);
    // A cleared protection bit adds the 2-byte CRC after the 4-byte header.
    header.protection_bit = 0;
    EXPECT_EQ(decoder::header_and_side_info_length(header), 6 + c.length);

    const bool mpeg1 = c.id == 1;
    const int channels = c.mode == 3 ? 1 : 2;
    SideInfo want = stale_side_info();
    BitWriter bits;
    uint32_t seed = 12345;
    auto field = [&](int32_t& into, int width) {
      seed = seed * 1664525u + 1013904223u;
      into = static_cast<int32_t>((seed >> 7) & ((1u << width) - 1));
      bits.put(static_cast<uint32_t>(into), width);
    };

    field(want.main_data_begin, mpeg1 ? 9 : 8);
    // Private bits are all ones, so a reader that fails to skip them reads ones into the following
    // fields.
    bits.put(~0u, c.private_bits);
    if (mpeg1) {
      for (int ch = 0; ch < channels; ++ch) {
        for (int group = 0; group < 4; ++group) field(want.scfsi[ch][group], 1);
      }
    }
    for (int g = 0; g < (mpeg1 ? 2 : 1); ++g) {
      for (int ch = 0; ch < channels; ++ch) {
        field(want.part2_3_length[g][ch], 12);
        field(want.big_values[g][ch], 9);
        field(want.global_gain[g][ch], 8);
        field(want.scalefac_compress[g][ch], mpeg1 ? 4 : 9);
        // The parity of g + ch sets window switching, so every layout but lower sampling frequency
        // single channel covers both branches.
        const bool switching = (g + ch) % 2 == 1;
        want.window_switching_flag[g][ch] = switching;
        bits.put(switching, 1);
        if (switching) {
          field(want.block_type[g][ch], 2);
          field(want.mixed_block_flag[g][ch], 1);
          field(want.table_select[g][ch][0], 5);
          field(want.table_select[g][ch][1], 5);
          // A switching granule carries two table selects; the third is expected 0, as block_type
          // is when not switching.
          want.table_select[g][ch][2] = 0;
          for (int w = 0; w < 3; ++w) field(want.subblock_gain[g][ch][w], 3);
        } else {
          want.block_type[g][ch] = 0;
          for (int r = 0; r < 3; ++r) field(want.table_select[g][ch][r], 5);
          field(want.region0_count[g][ch], 4);
          field(want.region1_count[g][ch], 3);
        }
        if (mpeg1) field(want.preflag[g][ch], 1);
        field(want.scalefac_scale[g][ch], 1);
        field(want.count1table_select[g][ch], 1);
      }
    }
    ASSERT_EQ(bits.bit_count(), 8 * c.length);

    std::vector<uint8_t> file_bytes = bits.bytes();
    // Trailing 0xAA bytes expose a reader that takes more than the side information.
    file_bytes.insert(file_bytes.end(), 8, 0xAA);  // main data follows
    fixtures::TempFile file(file_bytes);
    auto handle = platform::File::open_read(file.path());
    decoder::bitstream.file = handle.get();
    SideInfo got = stale_side_info();
    decoder::read_side_info(decoder::bitstream, header, got);
    decoder::bitstream.file = nullptr;

    // The reader must leave the file exactly at the start of the main data.
    EXPECT_EQ(handle->position(), c.length) << "the file must stand at the main data";
    EXPECT_EQ(words_of(got), words_of(want));
  }
}

}  // namespace
