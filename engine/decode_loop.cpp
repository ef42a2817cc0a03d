#include "engine/decode_loop.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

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

// What an offline decode hands its PCM to: the samples of a block the
// stream's trim keeps, channels interleaved. False stops the decode.
using BlockTaker = std::function<bool(const int16_t* samples, int32_t frames, int32_t channels)>;

// Offline decoding hands on what would enter the PCM pipe: the samples the
// stream's trim keeps.
class TrimmedSink final : public decoder::PcmSink {
 public:
  TrimmedSink(const decoder::SampleTrim& trim, BlockTaker take) : trim_(trim), take_(std::move(take)) {}

  void write(const decoder::PcmBlock& block) override {
    const decoder::KeptSamples kept = decoder::kept_samples(trim_, block.start, block.frames);
    if (kept.to > kept.from &&
        !take_(block.samples + kept.from * block.channels, kept.to - kept.from, block.channels)) {
      stopped_ = true;
    }
  }

  bool stopped() const { return stopped_; }

 private:
  decoder::SampleTrim trim_;
  BlockTaker take_;
  bool stopped_ = false;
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

// Decodes `input` exactly as a playback's decode thread would, with a
// decoder of its own: any number of decodes run beside each other and
// beside a playback, whose decoder and frame count they leave alone.
// `start` is given the stream's first header once a stream is found, and
// returns where its PCM goes, or nothing when that cannot be made (4).
// 3 when the taker stopped the decode.
int32_t decode_stream(const char* input,
                      const std::function<BlockTaker(const decoder::FrameHeader&)>& start) {
  decoder::init_decoder_tables();
  auto file = input ? platform::File::open_read(input) : nullptr;
  if (!file) return 1;
  auto stream_decoder = std::make_unique<decoder::Decoder>();
  stream_decoder->set_input(file.get());
  const decoder::AudioSpan audio = decoder::find_audio_span(*file);
  decoder::FrameHeader header{};
  if (stream_decoder->open_frame_sync(header, audio.start, audio.end) != decoder::kOk) return 2;
  BlockTaker take = start(header);
  if (!take) return 4;

  TrimmedSink sink(trim_of_opened_stream(*stream_decoder, header, audio), std::move(take));
  stream_decoder->reset_for_playback();
  stream_decoder->start_frame_sync(audio.start, audio.end);
  int32_t frames = 0;
  while (!sink.stopped() && stream_decoder->next_frame(header) == decoder::kOk)
    decode_frame(*stream_decoder, header, frames++, sink);
  return sink.stopped() ? 3 : 0;
}

}  // namespace

}  // namespace engine

extern "C" int32_t zarnel_decode_file(const char* input, const char* output) {
  const bool to_stdout = output != nullptr && std::strcmp(output, "-") == 0;
  // Standard output keeps the buffer the C library gave it: one of ours
  // would be freed on return while the stream still wrote into it. A file
  // of our own gets a buffer of a few dozen blocks, which saves most write
  // calls at a fraction of the process's memory.
  constexpr size_t kOutputBuffer = 64 * 1024;
  std::unique_ptr<char[]> buffer;
  std::FILE* out = nullptr;
  // The output is made once the stream is found, so that a file that
  // holds none leaves no empty output behind.
  const int32_t result = engine::decode_stream(input, [&](const decoder::FrameHeader&) -> engine::BlockTaker {
    out = to_stdout ? stdout : output ? std::fopen(output, "wb") : nullptr;
    if (!out) return {};
    if (!to_stdout) {
      buffer.reset(new char[kOutputBuffer]);
      std::setvbuf(out, buffer.get(), _IOFBF, kOutputBuffer);
    }
    return [out](const int16_t* samples, int32_t frames, int32_t channels) {
      std::fwrite(samples, sizeof(int16_t), static_cast<size_t>(frames) * static_cast<size_t>(channels), out);
      return true;
    };
  });
  if (result != 0) return result;

  bool written = std::fflush(out) == 0 && !std::ferror(out);
  if (!to_stdout) written = std::fclose(out) == 0 && written;
  // A partial output is no decode of the file.
  if (!written && !to_stdout) std::remove(output);
  return written ? 0 : 4;
}

extern "C" int32_t zarnel_decode_pcm(const char* input, ZarnelPcmTaker take, void* context) {
  if (!take) return 1;
  return engine::decode_stream(
      input, [take, context](const decoder::FrameHeader& first) -> engine::BlockTaker {
        const int32_t rate = decoder::sample_rate(first);
        return [take, context, rate](const int16_t* samples, int32_t frames, int32_t channels) {
          return take(context, samples, frames, channels, rate) == 0;
        };
      });
}
