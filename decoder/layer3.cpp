#include "decoder/layer3.h"

#include <algorithm>

#include "decoder/bitstream.h"
#include "decoder/huffman.h"
#include "decoder/hybrid_filter.h"
#include "decoder/layer3_state.h"
#include "decoder/pcm_output.h"
#include "decoder/requantize.h"
#include "decoder/scale_factors.h"
#include "decoder/side_info.h"
#include "decoder/synthesis.h"

namespace decoder {

namespace {

// Alias reduction and IMDCT with overlap of one channel: the granule's
// slots of the synthesis input.
void hybrid_filter(int granule, int channel) {
  const SideInfo& si = layer3.side_info;
  const bool switching = si.window_switching_flag[granule][channel] == 1;
  const int block_type = switching ? si.block_type[granule][channel] : 0;
  const bool mixed_flag = switching && si.mixed_block_flag[granule][channel] == 1;

  // Short blocks carry no alias reduction, except between the two long
  // subbands that start a mixed block.
  if (block_type != 2) {
    reduce_aliases(channel, 32);
  } else if (mixed_flag) {
    reduce_aliases(channel, 2);
  }

  // With the mixed flag the two lowest subbands take the normal window,
  // whatever the block type; the others always take the block's own.
  const int low_type = mixed_flag ? 0 : block_type;
  const int high_type = block_type;
  const int limit = std::clamp(layer3.subband_limit[channel], 0, 32);
  // Long subbands are transformed eight at a time; the lines above the
  // limit are zero, so the last group runs whole.
  const int needed = std::max(2, limit);
  const int transformed = high_type == 2 ? needed : long_transform_end(needed);
  if (low_type == high_type) {
    imdct_subbands(low_type, 0, transformed, granule, channel);
  } else {
    imdct_subbands(low_type, 0, 2, granule, channel);
    imdct_subbands(high_type, 2, transformed, granule, channel);
  }
  flush_overlap_subbands(transformed, 32, granule, channel);
}

}  // namespace

int decode_layer3_frame(const FrameHeader& header, int /*frame_number*/) {
  const int channels = channel_count(header);
  pcm_output.output_channels = channels;
  layer3.header = header;

  const int head_length = header_and_side_info_length(header);
  read_side_info(header, layer3.side_info);
  const int main_data_length = std::max(0, frame_bytes(header) + header.padding_bit - head_length);

  // After a start or a backward wind, frames only refill the reservoir
  // until it holds the bytes the next frame's main data reaches back to.
  if (layer3.resync_pending) {
    if (layer3.side_info.main_data_begin > layer3.resync_bytes) {
      append_main_data(main_data_length);
      layer3.resync_bytes += main_data_length;
      return 0;
    }
    layer3.resync_pending = 0;
    layer3.resync_bytes = 0;
  }

  // The main data starts main_data_begin bytes before this frame's own.
  bitstream.ring_read_bit =
      static_cast<int32_t>((bitstream.ring_write_pos - layer3.side_info.main_data_begin) & (kRingSize - 1)) * 8;
  append_main_data(main_data_length);

  layer3.cur_long_end = long_band_end[header.id][header.sampling_frequency];
  layer3.cur_short_end = short_band_end[header.id][header.sampling_frequency];
  layer3.cur_short_reorder = short_reorder_row(header.id, header.sampling_frequency);

  const int granules = header.id == 1 ? 2 : 1;
  const bool joint_stereo = header.mode == 1 && header.mode_extension != 0;
  for (int granule = 0; granule < granules; ++granule) {
    for (int channel = 0; channel < channels; ++channel) {
      decode_huffman(granule, channel, decode_scale_factors(granule, channel));
    }
    if (joint_stereo) {
      requantize_joint_stereo(granule);
    } else {
      for (int channel = 0; channel < channels; ++channel) requantize_channel(granule, channel);
    }
    for (int channel = 0; channel < channels; ++channel) hybrid_filter(granule, channel);
  }
  // The synthesis takes the frame's granules together.
  synthesize_granules(granules);
  for (int granule = 0; granule < granules; ++granule) {
    put_granule_pcm(granule);
    write_pcm_block();
  }
  return 0;
}

}  // namespace decoder
