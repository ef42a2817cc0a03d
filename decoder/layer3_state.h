// The Layer III decoder's working record: the side information of the
// current frame, the per-frame state shared by the stages (band tables,
// resynchronisation), and the arrays each stage hands to the next. The
// Each Decoder (decoder.h) holds one; the stages are given it.
#pragma once

#include <cstdint>

#include "decoder/band_tables.h"
#include "decoder/frame_header.h"

namespace decoder {

// Side information of one frame, indexed [granule][channel] unless stated.
// Fields a frame does not read keep their values from earlier frames.
struct SideInfo {
  int32_t main_data_begin;
  int32_t scfsi[2][4];  // [channel][group]
  int32_t part2_3_length[2][2];
  int32_t big_values[2][2];
  int32_t global_gain[2][2];
  int32_t scalefac_compress[2][2];
  int32_t window_switching_flag[2][2];
  int32_t block_type[2][2];
  int32_t mixed_block_flag[2][2];
  int32_t table_select[2][2][3];
  int32_t subblock_gain[2][2][3];
  int32_t region0_count[2][2];
  int32_t region1_count[2][2];
  int32_t preflag[2][2];
  int32_t scalefac_scale[2][2];
  int32_t count1table_select[2][2];
};
static_assert(sizeof(SideInfo) == 81 * 4);

// Everything the Layer III stages share about the frame being decoded.
struct Layer3State {
  FrameHeader header{};
  SideInfo side_info{};

  // Main data bytes received since the reservoir was last cleared (a
  // playback start, a jump, a gap in the stream), up to the ring's size: a
  // frame whose back pointer reaches further is muted.
  int32_t reservoir_bytes = 0;
  // Set at a playback start: until a frame finds all its main data, frames
  // only fill the reservoir and give no PCM, as the stream's first frames
  // give none in a reference decoder.
  int32_t resync_pending = 1;

  // Scale factor band ends (last line of each band) for this frame's
  // (rate_family, sampling_frequency): rows of long_band_end and short_band_end.
  const int32_t* cur_long_end = nullptr;       // 22 entries
  const int32_t* cur_short_end = nullptr;      // 13 entries, last line within one window
  const int16_t* cur_short_reorder = nullptr;  // 576 entries, see requantize

  // Scale factors; lower-sampling-frequency frames use granule 0 only.
  int32_t scalefac_l[2][2][22] = {};
  int32_t scalefac_s[2][2][13][3] = {};  // [gr][ch][band][window]
  // Lower-sampling-frequency intensity stereo: a right-channel position
  // equal to is_max of its band marks the band as not intensity coded.
  int32_t is_max[21] = {};  // long bands 0..20; short band b at b + 6
  int32_t intensity_scale = 0;

  // Huffman output in bitstream order, plus two spare entries a final
  // count1 quadruple may fill.
  int32_t quantized[2][578] = {};
  int32_t nonzero_count[2] = {};

  // Requantized spectrum; short-block lines already in subband order.
  alignas(32) float xr[2][576] = {};
  // Subbands at and above this limit need no IMDCT (in joint stereo both
  // entries are equal).
  int32_t subband_limit[2] = {32, 32};
  int32_t stereo_bound[3] = {};
  // First intensity-coded line of a mixed block's long part (36: none).
  int32_t mixed_long_bound = 36;

  // Second half of the previous granule's windowed IMDCT output, sample i
  // of subband sb at [channel][i][sb], so that neighbouring subbands lie
  // side by side for the eight-lane transform.
  alignas(32) float overlap[2][18][32] = {};
  // Subbands at and above this hold a zero overlap, so flushing them only
  // outputs silence (32 when unknown).
  int32_t overlap_extent[2] = {32, 32};
};

}  // namespace decoder
