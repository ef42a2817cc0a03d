#include "decoder/decoder.h"

#include <cstring>

#include "decoder/bitstream.h"
#include "decoder/hybrid_filter.h"
#include "decoder/layer1.h"
#include "decoder/layer2.h"
#include "decoder/layer3.h"
#include "decoder/layer3_state.h"
#include "decoder/pcm_output.h"
#include "decoder/requantize.h"
#include "decoder/synthesis.h"

namespace decoder {

PcmOutput pcm_output;

void init_decoder_tables() {
  // The synthesis window is constant data with the PCM scale built in.
  fill_imdct_windows();
  fill_power43_table();
}

void set_input(platform::File* file) { bitstream.file = file; }

platform::File* input() { return bitstream.file; }

void set_pcm_writer(int (*writer)()) { pcm_output.write_pcm_block = writer; }

void reset_for_playback() {
  // Everything the Layer III stages keep from frame to frame starts afresh,
  // so that a playback decodes as it would in a fresh process.
  layer3 = Layer3State{};
  pcm_output.output_channels = 0;
  pcm_output.muting = Muting::Audible;
  std::memset(pcm_output.subband_samples, 0, sizeof pcm_output.subband_samples);
  clear_synthesis_history();
  request_resync();
}

void request_resync() {
  reset_main_data_ring();
  layer3.reservoir_bytes = 0;
}

int decode_frame(const FrameHeader& header) {
  if (frame_sync.after_gap) request_resync();
  if (header.protection_bit == 0) skip_crc();
  pcm_output.block_frames = header.layer == 3 ? 384 : 576;
  if (header.layer == 1) return decode_layer3_frame(header, frame_sync.damaged);
  if (header.layer == 2) return decode_layer2_frame(header, frame_sync.damaged);
  if (header.layer == 3) return decode_layer1_frame(header, frame_sync.damaged);
  return 0;
}

void decode_frame_unheard(const FrameHeader& header) {
  int (*writer)() = pcm_output.write_pcm_block;
  pcm_output.write_pcm_block = nullptr;
  decode_frame(header);
  pcm_output.write_pcm_block = writer;
}

int32_t main_data_bytes(const FrameHeader& header) {
  return header.layer == 1 ? layer3_main_data_bytes(header) : 0;
}

int32_t max_main_data_begin(const FrameHeader& header) {
  if (header.layer != 1) return 0;
  return header.id == 1 ? 511 : 255;  // nine and eight bits of back pointer
}

}  // namespace decoder
