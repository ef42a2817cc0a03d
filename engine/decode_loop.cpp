#include "engine/decode_loop.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "decoder/decoder.h"
#include "engine/engine_state.h"
#include "engine/zarnel.h"
#include "platform/file.h"
#include "platform/message_box.h"

namespace engine {

void decode_frame(const decoder::FrameHeader& header, int32_t frame_number, decoder::PcmSink& sink) {
  const int64_t first_sample = int64_t{frame_number} * decoder::samples_per_frame(header);
  if (decoder::decode_frame(header, first_sample, sink) != 0)
    platform::show_message("Erreur décodage", "ERREUR");
  // positiondecode tells how far into the stream decoding has come, so a
  // wind moves it too.
  engine_state.decoded_frames.store(frame_number + 1);
}

namespace {

// Offline decoding writes what would enter the PCM pipe into a file: the
// samples the stream's trim keeps.
class FileSink final : public decoder::PcmSink {
 public:
  FileSink(std::FILE* output, const decoder::SampleTrim& trim) : output_(output), trim_(trim) {}

  void write(const decoder::PcmBlock& block) override {
    const decoder::KeptSamples kept = decoder::kept_samples(trim_, block.start, block.frames);
    const size_t samples = static_cast<size_t>((kept.to - kept.from) * block.channels);
    std::fwrite(block.samples + kept.from * block.channels, sizeof(int16_t), samples, output_);
  }

 private:
  std::FILE* output_;
  decoder::SampleTrim trim_;
};

// The trim of the stream open_frame_sync has just opened: its frames are
// counted when the end is to be trimmed and its VBR header's count does
// not agree with the file at once, as the stream map counts them.
decoder::SampleTrim trim_of_opened_stream(const decoder::FrameHeader& first,
                                          const decoder::AudioSpan& audio) {
  const decoder::VbrHeader vbr = decoder::leading_vbr_header();
  if (vbr.encoder_delay < 0 || vbr.encoder_padding < 0 ||
      decoder::leading_vbr_count_agrees(first, audio.end)) {
    return decoder::stream_trim(vbr, first, vbr.frames);
  }
  decoder::start_frame_sync(audio.start, audio.end);
  int64_t frames = 0;
  for (decoder::FrameHeader header{}; decoder::next_frame(header) == decoder::kOk;) ++frames;
  return decoder::stream_trim(vbr, first, frames);
}

}  // namespace

}  // namespace engine

extern "C" int32_t zarnel_decode_file(const char* input, const char* output) {
  using namespace engine;
  if (!engine_state.transport.stopped()) return 3;  // the decoder is busy playing
  initmp3(0);
  auto file = input ? platform::File::open_read(input) : nullptr;
  if (!file) return 1;

  // The stream is found before the output is made, so that a file that
  // holds none leaves no empty output behind.
  platform::File* loaded_file = decoder::input();
  decoder::set_input(file.get());
  const decoder::AudioSpan audio = decoder::find_audio_span(*file);
  decoder::FrameHeader header{};
  if (decoder::open_frame_sync(header, audio.start, audio.end) != decoder::kOk) {
    decoder::set_input(loaded_file);
    return 2;
  }

  const bool to_stdout = output != nullptr && std::strcmp(output, "-") == 0;
  // Standard output keeps the buffer the C library gave it: one of ours
  // would be freed on return while the stream still wrote into it. A file
  // of our own gets a buffer of a few dozen blocks, which saves most write
  // calls at a fraction of the process's memory.
  constexpr size_t kOutputBuffer = 64 * 1024;
  std::unique_ptr<char[]> buffer;
  std::FILE* out = stdout;
  if (!to_stdout) {
    out = output ? std::fopen(output, "wb") : nullptr;
    if (!out) {
      decoder::set_input(loaded_file);
      return 4;
    }
    buffer.reset(new char[kOutputBuffer]);
    std::setvbuf(out, buffer.get(), _IOFBF, kOutputBuffer);
  }

  FileSink sink(out, trim_of_opened_stream(header, audio));
  decoder::reset_for_playback();
  decoder::start_frame_sync(audio.start, audio.end);
  int32_t frames = 0;
  while (decoder::next_frame(header) == decoder::kOk) decode_frame(header, frames++, sink);

  decoder::set_input(loaded_file);
  bool written = std::fflush(out) == 0 && !std::ferror(out);
  if (!to_stdout) written = std::fclose(out) == 0 && written;
  // A partial output is no decode of the file.
  if (!written && !to_stdout) std::remove(output);
  return written ? 0 : 4;
}
