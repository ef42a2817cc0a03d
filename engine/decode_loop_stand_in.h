// TEMPORARY until the decode loop lands: frames decode to silence.
#pragma once
#include <cstring>

#include "decoder/bitstream.h"
#include "decoder/pcm_output.h"

namespace engine::stand_in {

inline void reset_decoder_for_playback() {
  decoder::reset_main_data_ring();
  decoder::pcm_output.output_channels = 0;
}

// Consumes the frame's bytes without decoding them and hands out silent PCM instead; it always
// returns 0.
inline int decode_frame(const decoder::FrameHeader& h, int32_t /*frame_index*/) {
  int header = 4;
  if (h.protection_bit == 0) {
    decoder::skip_crc();
    header += 2;
  }
  // The header bytes already read are subtracted: 4, or 6 when protection_bit is 0 and a CRC
  // follows. With a CRC, the skip is true_frame_bytes + padding_bit - 2.
  decoder::skip_file_bytes(decoder::true_frame_bytes(h) + h.padding_bit - header + 4);
  decoder::pcm_output.output_channels = decoder::channel_count(h);
  std::memset(decoder::pcm_output.pcm_buffer, 0, sizeof decoder::pcm_output.pcm_buffer);
  int granules = (h.id == 0 && h.layer == 1) ? 1 : 2;
  for (int g = 0; g < granules; ++g) decoder::write_pcm_block();
  return 0;
}

}  // namespace engine::stand_in
