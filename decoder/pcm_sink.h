// Where the decoder's PCM goes: the caller of a frame decode passes a sink,
// and every block of PCM the frame gives is handed to it, in order.
#pragma once

#include <cstdint>

namespace decoder {

// One block of PCM: a granule of 576 sample frames, or a Layer I frame of
// 384, of signed 16-bit samples, channels interleaved.
struct PcmBlock {
  const int16_t* samples;  // frames * channels samples; valid during the call only
  int32_t frames;
  int32_t channels;  // 1 or 2
  // Where the block starts among the stream's decoded samples (the frame's
  // first sample as the caller gave it, moved on by each block before).
  int64_t start;
};

class PcmSink {
 public:
  virtual void write(const PcmBlock& block) = 0;

 protected:
  ~PcmSink() = default;
};

}  // namespace decoder
