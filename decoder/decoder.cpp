#include "decoder/decoder.h"

#include <cstring>

#include "decoder/decoder_records.h"
#include "decoder/hybrid_filter.h"
#include "decoder/layer1.h"
#include "decoder/layer2.h"
#include "decoder/layer3.h"
#include "decoder/requantize.h"

namespace decoder {

Bitstream bitstream;
FrameSync frame_sync;
Layer3State layer3;
PcmOutput pcm_output;
SynthesisState synthesis;

namespace {

// The frame search reads whatever the decoder reads.
FrameSync& playback_search() {
  frame_sync.file = bitstream.file;
  return frame_sync;
}

// The bit reservoir holds nothing the next frame may refer back to: after
// a jump in the file, or bytes passed over by the frame search.
void request_resync() {
  reset_main_data_ring(bitstream);
  layer3.reservoir_bytes = 0;
}

// PCM that nobody hears.
class DiscardedPcm final : public PcmSink {
 public:
  void write(const PcmBlock&) override {}
};

}  // namespace

void init_decoder_tables() {
  // The synthesis window is constant data with the PCM scale built in.
  fill_imdct_windows();
  fill_power43_table();
}

void set_input(platform::File* file) { bitstream.file = file; }

platform::File* input() { return bitstream.file; }

void reset_for_playback() {
  // Everything the Layer III stages keep from frame to frame starts afresh,
  // so that a playback decodes as it would in a fresh process.
  layer3 = Layer3State{};
  pcm_output.output_channels = 0;
  pcm_output.muting = Muting::Audible;
  std::memset(pcm_output.subband_samples, 0, sizeof pcm_output.subband_samples);
  clear_synthesis_history(synthesis);
  request_resync();
}

int open_frame_sync(FrameHeader& header, int64_t audio_start, int64_t audio_end) {
  start_frame_sync(audio_start, audio_end);
  return next_frame(header);
}

void start_frame_sync(int64_t audio_start, int64_t audio_end) {
  start_frame_sync_of(frame_sync, bitstream.file, audio_start, audio_end);
}

void place_frame_sync(int64_t offset, bool known_frame) {
  place_frame_sync_of(frame_sync, offset, known_frame);
}

int next_frame(FrameHeader& header) { return next_frame_of(playback_search(), header); }

bool frame_header_at(int64_t offset, FrameHeader& header) {
  return frame_header_at_of(playback_search(), offset, header);
}

int64_t taken_frame_offset() { return frame_sync.frame_offset; }

int64_t next_frame_offset() { return frame_sync.next_offset; }

FrameSync frame_search() { return frame_sync; }

VbrHeader leading_vbr_header() { return leading_vbr_header(frame_sync); }

bool leading_vbr_count_agrees(const FrameHeader& first, int64_t audio_end) {
  return leading_vbr_count_agrees(frame_sync, first, audio_end);
}

int decode_frame(const FrameHeader& header, int64_t first_sample, PcmSink& sink) {
  if (frame_sync.after_gap) request_resync();
  if (header.protection_bit == 0) skip_crc(bitstream);
  pcm_output.block_frames = header.layer == 3 ? 384 : 576;
  pcm_output.granule_start = first_sample;
  const bool damaged = frame_sync.damaged;
  if (header.layer == 1)
    return decode_layer3_frame(header, damaged, bitstream, layer3, pcm_output, synthesis, sink);
  if (header.layer == 2) return decode_layer2_frame(header, damaged, bitstream, pcm_output, synthesis, sink);
  if (header.layer == 3) return decode_layer1_frame(header, damaged, bitstream, pcm_output, synthesis, sink);
  return 0;
}

void decode_frame_unheard(const FrameHeader& header) {
  DiscardedPcm nobody;
  decode_frame(header, pcm_output.granule_start, nobody);
}

int32_t main_data_bytes(const FrameHeader& header) {
  return header.layer == 1 ? layer3_main_data_bytes(header) : 0;
}

int32_t max_main_data_begin(const FrameHeader& header) {
  if (header.layer != 1) return 0;
  return header.id == 1 ? 511 : 255;  // nine and eight bits of back pointer
}

}  // namespace decoder
