// Side information, scale factors and Huffman decoding over the compliance
// streams. In every granule of a conforming stream the spectral values end
// exactly where part2_3_length says: a wrong code length or sign count in any
// table, or a scale factor layout off by a bit, breaks that at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "decoder/band_tables.h"
#include "decoder/bitstream.h"
#include "decoder/huffman.h"
#include "decoder/huffman_tables.h"
#include "decoder/layer3_state.h"
#include "decoder/scale_factors.h"
#include "decoder/side_info.h"
#include "huffman_oracle.h"
#include "platform/file.h"
#include "stage_records.h"
#include "support/build_tree.h"
#include "support/stream_fixtures.h"

namespace {

using decoder::bitstream;
using decoder::layer3;

// Plain decoding of one granule's spectral values, line by line, as the
// standard describes it; returns the bits taken.
int reference_decode(int g, int c, int part2, std::vector<int32_t>& lines) {
  // Reads the side information, band tables and bit position from the shared layer3 and bitstream
  // state, so the caller must set cur_long_end and cur_short_end and leave the reader just past
  // the scale factors.
  const decoder::SideInfo& si = layer3.side_info;
  const int32_t* long_end = layer3.cur_long_end;
  const int bv2 = 2 * si.big_values[g][c];
  int end0;
  int end1;
  // With window switching, region 0 ends after three short bands for pure short blocks and after
  // eight long bands otherwise; region 1 then runs to 576, so table_select[2] is never used.
  if (si.window_switching_flag[g][c]) {
    const bool short_only = si.block_type[g][c] == 2 && !si.mixed_block_flag[g][c];
    end0 = short_only ? 3 * (layer3.cur_short_end[2] + 1) : long_end[7] + 1;
    end1 = 576;
  } else {
    // Without window switching, the region ends come from the long band table at region0_count and
    // at region0_count + region1_count + 1, with that second index clamped to 21.
    end0 = long_end[si.region0_count[g][c]] + 1;
    end1 = long_end[std::min(si.region0_count[g][c] + si.region1_count[g][c] + 1, 21)] + 1;
  }

  lines.assign(578, 0);
  const int32_t start = bitstream.ring_read_bit;
  int i = 0;
  for (; i < bv2; i += 2) {
    // Each pair takes the table of the region its first line falls in.
    const int table = si.table_select[g][c][i < end0 ? 0 : i < end1 ? 1 : 2];
    int32_t xy[2];
    huffman_oracle::decode_code(table, xy[0], xy[1]);
    for (int32_t& v : xy) {
      // A 15 takes its linbits escape before its sign bit, and a sign bit is read only for a
      // nonzero value.
      if (v == 15)
        v += static_cast<int32_t>(decoder::get_main_bits(bitstream, decoder::linbits_table[table]));
      if (v != 0 && decoder::get_main_bits(bitstream, 1)) v = -v;
    }
    lines[i] = xy[0];
    lines[i + 1] = xy[1];
  }
  // Masking keeps the count of bits used correct when the read position wraps past the ring's end.
  auto used = [&] { return (bitstream.ring_read_bit - start) & decoder::kRingBitMask; };
  const int limit = si.part2_3_length[g][c] - part2;
  // Quadruples continue while bits remain before part2_3_length minus the scale factor bits; the
  // last one may overrun that limit.
  while (used() < limit && i < 576) {
    int32_t vwxy;
    int32_t unused;
    huffman_oracle::decode_code(32 + si.count1table_select[g][c], vwxy, unused);
    huffman_oracle::read_quad_signs(vwxy, &lines[i]);
    i += 4;
  }
  // Bits left after line 576 are stuffing that the encoder counted in.
  return i >= 576 ? std::max(used(), limit) : used();
}

struct Totals {
  int frames = 0;
  int granules = 0;
  int misaligned = 0;  // granules whose values did not end at part2_3_length
  int differing = 0;   // granules where decode_huffman disagreed
};

// Walks one stream through the decoder's own header, side information and main-data ring code, and
// for each granule decodes the spectral values twice from the same position: once with the oracle
// above and once with decode_huffman.
Totals walk_stream(const std::string& path) {
  Totals totals;
  auto file = platform::File::open_read(path);
  if (!file) {
    ADD_FAILURE() << "cannot open " << path;
    return totals;
  }
  // bitstream is shared state; the file pointer is cleared before returning because the file
  // closes when it goes out of scope.
  bitstream.file = file.get();
  decoder::reset_main_data_ring(bitstream);
  int stored = 0;  // main-data bytes appended so far

  decoder::FrameHeader h;
  std::vector<int32_t> lines;
  // The walk stops at the first failed header search or at the first header that is not Layer III.
  while (decoder::find_frame_header(bitstream, h) == decoder::kOk && h.layer == decoder::kLayerIIICode) {
    if (h.protection_bit == 0) decoder::skip_crc(bitstream);
    layer3.header = h;
    decoder::read_side_info(bitstream, h, layer3.side_info);
    const int main_bytes = decoder::frame_bytes(h) + h.padding_bit - decoder::header_and_side_info_length(h);
    const int begin = layer3.side_info.main_data_begin;
    // main_data_begin counts bytes back from the ring's write position, so the read position is
    // set before this frame's bytes are appended.
    bitstream.ring_read_bit = ((bitstream.ring_write_pos - begin) & (decoder::kRingSize - 1)) * 8;
    decoder::append_main_data(bitstream, main_bytes);
    // A frame whose main data reaches back further than the bytes stored so far, as at the start
    // of a stream, is skipped but its bytes are still stored for later frames.
    const bool enough = begin <= stored;
    stored += main_bytes;
    if (!enough) continue;

    ++totals.frames;
    layer3.cur_long_end = decoder::long_band_end[h.id][h.sampling_frequency];
    layer3.cur_short_end = decoder::short_band_end[h.id][h.sampling_frequency];
    // Only id 1 (MPEG-1) frames have two granules.
    for (int g = 0; g < (h.id == 1 ? 2 : 1); ++g) {
      for (int c = 0; c < decoder::channel_count(h); ++c) {
        const int32_t granule_start = bitstream.ring_read_bit;
        const int part2 = decoder::decode_scale_factors(layer3, bitstream, g, c);
        const int32_t values_start = bitstream.ring_read_bit;
        const int used = part2 + reference_decode(g, c, part2, lines);

        // Rewinding to the point after the scale factors lets decode_huffman read exactly the bits
        // the oracle read.
        bitstream.ring_read_bit = values_start;
        decoder::decode_huffman(layer3, bitstream, g, c, part2);
        const int length = layer3.side_info.part2_3_length[g][c];
        ++totals.granules;
        if (used != length) ++totals.misaligned;
        // A granule counts as differing when any of its 576 values differ or the read position
        // does not end at the granule's start plus part2_3_length.
        if (!std::equal(lines.begin(), lines.begin() + 576, layer3.quantized[c]) ||
            bitstream.ring_read_bit != ((granule_start + length) & decoder::kRingBitMask)) {
          ++totals.differing;
        }
      }
    }
  }
  bitstream.file = nullptr;
  return totals;
}

TEST(EntropyStreams, EveryGranuleEndsAtItsLength) {
  const std::string dir = fixtures::vectors_dir();
  ASSERT_FALSE(dir.empty()) << "the compliance vectors are missing from tests/vectors";
  const char* streams[] = {
      "l3-compl",   "l3-he_32khz",  "l3-he_44khz",         "l3-he_48khz", "l3-hecommon",
      "l3-he_mode", "l3-si",        "l3-si_block",         "l3-si_huff",  "l3-sin1k0db",
      "l3-test45",  "M2L3_compl24", "M2L3_bitrate_22_all",
  };
  for (const char* name : streams) {
    SCOPED_TRACE(name);
    const Totals t = walk_stream((std::filesystem::path(dir) / (std::string(name) + ".bit")).string());
    // More than ten frames shows that the walk got past the stream's opening frames.
    EXPECT_GT(t.frames, 10);
    EXPECT_EQ(t.misaligned, 0) << "of " << t.granules << " granules";
    EXPECT_EQ(t.differing, 0) << "of " << t.granules << " granules";
  }
}

}  // namespace
