#include "decoder/side_info.h"

#include "decoder/bitstream.h"

namespace decoder {

int side_info_length(const FrameHeader& header) {
  bool mono = header.mode == 3;
  if (header.id == 1) return mono ? 17 : 32;
  return mono ? 9 : 17;
}

int header_and_side_info_length(const FrameHeader& header) {
  return 4 + side_info_length(header) + (header.protection_bit == 0 ? 2 : 0);
}

void read_side_info(Bitstream& in, const FrameHeader& header, SideInfo& si) {
  // A short read is not reported: the record is parsed from whatever the
  // block holds, and the next header search ends the stream.
  load_header_bytes(in, side_info_length(header));

  auto field = [&in](int bits) { return static_cast<int32_t>(get_header_bits(in, bits)); };
  const bool mpeg1 = header.id == 1;
  const int channels = channel_count(header);
  const int granules = mpeg1 ? 2 : 1;

  si.main_data_begin = field(mpeg1 ? 9 : 8);
  // Private bits, of no use to the decoder.
  const int private_bits = mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2);
  get_header_bits(in, private_bits);
  if (mpeg1) {
    for (int c = 0; c < channels; ++c) {
      for (int group = 0; group < 4; ++group) si.scfsi[c][group] = field(1);
    }
  }

  for (int g = 0; g < granules; ++g) {
    for (int c = 0; c < channels; ++c) {
      si.part2_3_length[g][c] = field(12);
      si.big_values[g][c] = field(9);
      si.global_gain[g][c] = field(8);
      si.scalefac_compress[g][c] = field(mpeg1 ? 4 : 9);
      si.window_switching_flag[g][c] = field(1);
      if (si.window_switching_flag[g][c]) {
        si.block_type[g][c] = field(2);
        si.mixed_block_flag[g][c] = field(1);
        si.table_select[g][c][0] = field(5);
        si.table_select[g][c][1] = field(5);
        si.table_select[g][c][2] = 0;
        for (int w = 0; w < 3; ++w) si.subblock_gain[g][c][w] = field(3);
      } else {
        // mixed_block_flag and subblock_gain keep stale values; they are
        // only consulted for switched blocks.
        si.block_type[g][c] = 0;
        for (int r = 0; r < 3; ++r) si.table_select[g][c][r] = field(5);
        si.region0_count[g][c] = field(4);
        si.region1_count[g][c] = field(3);
      }
      // Lower-sampling-frequency frames derive preflag from scalefac_compress.
      if (mpeg1) si.preflag[g][c] = field(1);
      si.scalefac_scale[g][c] = field(1);
      si.count1table_select[g][c] = field(1);
    }
  }
}

}  // namespace decoder
