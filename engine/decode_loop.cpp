#include "engine/decode_loop.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "decoder/decoder.h"
#include "engine/zarnel.h"
#include "platform/file.h"
#include "platform/message_box.h"

namespace engine {

void decode_frame(decoder::Decoder& stream_decoder, const decoder::FrameHeader& header, int32_t frame_number,
                  decoder::PcmSink& sink) {
  const int64_t first_sample = int64_t{frame_number} * decoder::samples_per_frame(header);
  // A frame that cannot be read as coded comes out as silence: the frame
  // decoders never fail.
  stream_decoder.decode_frame(header, first_sample, sink);
  if (const char* notice = stream_decoder.take_notice()) platform::show_message(notice, "ERREUR");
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
decoder::SampleTrim trim_of_opened_stream(decoder::Decoder& stream_decoder, const decoder::FrameHeader& first,
                                          const decoder::AudioSpan& audio) {
  const decoder::VbrHeader vbr = stream_decoder.leading_vbr_header();
  if (vbr.encoder_delay < 0 || vbr.encoder_padding < 0 ||
      stream_decoder.leading_vbr_count_agrees(first, audio.end)) {
    return decoder::stream_trim(vbr, first, vbr.frames);
  }
  stream_decoder.start_frame_sync(audio.start, audio.end);
  int64_t frames = 0;
  for (decoder::FrameHeader header{}; stream_decoder.next_frame(header) == decoder::kOk;) ++frames;
  return decoder::stream_trim(vbr, first, frames);
}

}  // namespace

}  // namespace engine

extern "C" int32_t zarnel_decode_file(const char* input, const char* output) {
  using namespace engine;
  // A decoder of its own: any number of decodes run beside each other and
  // beside a playback, whose decoder and frame count they leave alone.
  decoder::init_decoder_tables();
  auto file = input ? platform::File::open_read(input) : nullptr;
  if (!file) return 1;
  auto stream_decoder = std::make_unique<decoder::Decoder>();

  // The stream is found before the output is made, so that a file that
  // holds none leaves no empty output behind.
  stream_decoder->set_input(file.get());
  const decoder::AudioSpan audio = decoder::find_audio_span(*file);
  decoder::FrameHeader header{};
  if (stream_decoder->open_frame_sync(header, audio.start, audio.end) != decoder::kOk) return 2;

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
    if (!out) return 4;
    buffer.reset(new char[kOutputBuffer]);
    std::setvbuf(out, buffer.get(), _IOFBF, kOutputBuffer);
  }

  FileSink sink(out, trim_of_opened_stream(*stream_decoder, header, audio));
  stream_decoder->reset_for_playback();
  stream_decoder->start_frame_sync(audio.start, audio.end);
  int32_t frames = 0;
  while (stream_decoder->next_frame(header) == decoder::kOk)
    decode_frame(*stream_decoder, header, frames++, sink);

  bool written = std::fflush(out) == 0 && !std::ferror(out);
  if (!to_stdout) written = std::fclose(out) == 0 && written;
  // A partial output is no decode of the file.
  if (!written && !to_stdout) std::remove(output);
  return written ? 0 : 4;
}
