#include "engine/decode_loop.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "decoder/bitstream.h"
#include "decoder/layer2.h"
#include "decoder/layer3.h"
#include "decoder/layer3_state.h"
#include "decoder/pcm_output.h"
#include "decoder/synthesis.h"
#include "engine/engine_state.h"
#include "engine/zarnel.h"
#include "platform/file.h"
#include "platform/message_box.h"

namespace engine {

void reset_decoder_for_playback() {
  decoder::pcm_output.output_channels = 0;
  decoder::reset_main_data_ring();
  decoder::layer3.resync_bytes = 0;
  decoder::layer3.resync_pending = 1;
  std::memset(decoder::layer3.overlap, 0, sizeof decoder::layer3.overlap);
  std::memset(decoder::pcm_output.subband_samples, 0, sizeof decoder::pcm_output.subband_samples);
  decoder::clear_synthesis_history();
}

void decode_frame(const decoder::FrameHeader& header, int32_t frame_index) {
  if (header.protection_bit == 0) decoder::skip_crc();
  int result = 0;
  if (header.layer == 1) {
    result = decoder::decode_layer3_frame(header, frame_index);
  } else if (header.layer == 2) {
    result = decoder::decode_layer2_frame(header, frame_index);
  }
  if (result != 0) platform::show_message("Erreur décodage", "ERREUR");
  engine_state.decoded_frames.fetch_add(1);
}

namespace {

// Offline decoding writes what would enter the PCM pipe into a file.
std::FILE* offline_output = nullptr;

int write_block_to_file() {
  const auto& out = decoder::pcm_output;
  size_t bytes = static_cast<size_t>(576 * out.output_channels) * sizeof(int16_t);
  std::fwrite(out.pcm_buffer, 1, bytes, offline_output);
  return static_cast<int>(bytes);
}

}  // namespace

}  // namespace engine

extern "C" int32_t zarnel_decode_file(const char* input, const char* output) {
  using namespace engine;
  if (engine_state.play_state.load() != 0) return 3;  // the decoder is busy playing
  initmp3(0);
  auto file = input ? platform::File::open_read(input) : nullptr;
  if (!file) return 1;
  skip_id3v2_tag(*file);

  const bool to_stdout = std::strcmp(output, "-") == 0;
  // Standard output keeps the buffer the C library gave it: one of ours
  // would be freed on return while the stream still wrote into it. A file
  // of our own gets a buffer of a few dozen blocks, which saves most write
  // calls at a fraction of the process's memory.
  constexpr size_t kOutputBuffer = 64 * 1024;
  std::unique_ptr<char[]> buffer;
  std::FILE* out = stdout;
  if (!to_stdout) {
    out = std::fopen(output, "wb");
    if (!out) return 4;
    buffer.reset(new char[kOutputBuffer]);
    std::setvbuf(out, buffer.get(), _IOFBF, kOutputBuffer);
  }

  offline_output = out;
  decoder::pcm_output.write_pcm_block = write_block_to_file;
  decoder::pcm_output.yield_each_slot = false;
  platform::File* loaded_file = decoder::bitstream.file;
  decoder::bitstream.file = file.get();
  reset_decoder_for_playback();
  engine_state.decoded_frames.store(0);

  int32_t frames = 0;
  decoder::FrameHeader header{};
  while (decoder::find_frame_header(header) == decoder::kOk) decode_frame(header, frames++);

  decoder::bitstream.file = loaded_file;
  decoder::pcm_output.write_pcm_block = nullptr;
  bool written = std::fflush(out) == 0 && !std::ferror(out);
  if (!to_stdout) written = std::fclose(out) == 0 && written;
  offline_output = nullptr;
  if (frames == 0) return 2;
  return written ? 0 : 4;
}
