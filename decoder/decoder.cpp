#include "decoder/decoder.h"

#include <cstring>
#include <mutex>

#include "decoder/hybrid_filter.h"
#include "decoder/layer1.h"
#include "decoder/layer2.h"
#include "decoder/layer3.h"
#include "decoder/requantize.h"

namespace decoder {

namespace {

// PCM that nobody hears.
class DiscardedPcm final : public PcmSink {
 public:
  void write(const PcmBlock&) override {}
};

}  // namespace

void init_decoder_tables() {
  // The synthesis window is constant data with the PCM scale built in.
  // Offline decodes may start on several threads at once; the tables are
  // written once, before any of them reads.
  static std::once_flag filled;
  std::call_once(filled, [] {
    fill_imdct_windows();
    fill_power43_table();
  });
}

// After a jump in the file, or bytes passed over by the frame search.
void Decoder::request_resync() {
  reset_main_data_ring(bitstream);
  layer3.reservoir_bytes = 0;
}

void Decoder::reset_for_playback() {
  // Everything the Layer III stages keep from frame to frame starts afresh,
  // so that a playback decodes as it would in a fresh process.
  layer3 = Layer3State{};
  pcm_output.output_channels = 0;
  pcm_output.muting = Muting::Audible;
  pcm_output.notice = nullptr;
  told_notice_ = nullptr;
  std::memset(pcm_output.subband_samples, 0, sizeof pcm_output.subband_samples);
  clear_synthesis_history(synthesis);
  request_resync();
}

int Decoder::open_frame_sync(FrameHeader& header, int64_t audio_start, int64_t audio_end) {
  start_frame_sync(audio_start, audio_end);
  return next_frame(header);
}

void Decoder::start_frame_sync(int64_t audio_start, int64_t audio_end) {
  start_frame_sync_of(frame_sync, bitstream.file, audio_start, audio_end);
}

void Decoder::place_frame_sync(int64_t offset, bool known_frame) {
  place_frame_sync_of(frame_sync, offset, known_frame);
}

// The frame search reads whatever the decoder reads.
int Decoder::next_frame(FrameHeader& header) {
  frame_sync.file = bitstream.file;
  return next_frame_of(frame_sync, header);
}

bool Decoder::frame_header_at(int64_t offset, FrameHeader& header) {
  frame_sync.file = bitstream.file;
  return frame_header_at_of(frame_sync, offset, header);
}

VbrHeader Decoder::leading_vbr_header() const { return decoder::leading_vbr_header(frame_sync); }

bool Decoder::leading_vbr_count_agrees(const FrameHeader& first, int64_t audio_end) const {
  return decoder::leading_vbr_count_agrees(frame_sync, first, audio_end);
}

int Decoder::decode_frame(const FrameHeader& header, int64_t first_sample, PcmSink& sink) {
  if (frame_sync.after_gap) request_resync();
  if (header.protection_bit == 0) skip_crc(bitstream);
  pcm_output.block_frames = header.layer == kLayerICode ? 384 : 576;
  pcm_output.granule_start = first_sample;
  const bool damaged = frame_sync.damaged;
  if (header.layer == kLayerIIICode)
    return decode_layer3_frame(header, damaged, bitstream, layer3, pcm_output, synthesis, sink);
  if (header.layer == kLayerIICode)
    return decode_layer2_frame(header, damaged, bitstream, pcm_output, synthesis, sink);
  if (header.layer == kLayerICode)
    return decode_layer1_frame(header, damaged, bitstream, pcm_output, synthesis, sink);
  return 0;
}

void Decoder::decode_frame_unheard(const FrameHeader& header) {
  DiscardedPcm nobody;
  decode_frame(header, pcm_output.granule_start, nobody);
}

const char* Decoder::take_notice() {
  const char* text = pcm_output.notice;
  if (text == nullptr) return nullptr;
  pcm_output.notice = nullptr;
  // A stream whose every frame has the same complaint tells it once.
  if (text == told_notice_) return nullptr;
  told_notice_ = text;
  return text;
}

int32_t main_data_bytes(const FrameHeader& header) {
  return header.layer == kLayerIIICode ? layer3_main_data_bytes(header) : 0;
}

int32_t max_main_data_begin(const FrameHeader& header) {
  if (header.layer != kLayerIIICode) return 0;
  return header.id == 1 ? 511 : 255;  // nine and eight bits of back pointer
}

}  // namespace decoder
