#include "engine/playback.h"

#include "decoder/bitstream.h"
#include "engine/engine_state.h"

namespace engine {

int32_t stop_playback() {
  if (engine_state.stopping.load()) return 1;
  return 0;
}

void close_file() {
  std::lock_guard lock(engine_state.file_mutex);
  decoder::bitstream.file = nullptr;
  engine_state.file.reset();
  engine_state.file_loaded.store(0);
}

int64_t stream_length_samples(const decoder::FrameHeader& header) {
  int64_t per_frame = decoder::samples_per_frame(header);
  int64_t frames = engine_state.stream_frames.load();
  if (frames > 0) return frames * per_frame;
  int64_t frame_length = decoder::true_frame_bytes(header);
  if (frame_length <= 0) return 0;
  int64_t audio_bytes = engine_state.file_length.load() - engine_state.audio_start.load();
  return (audio_bytes / frame_length + 1) * per_frame;
}

int64_t device_played_samples() { return 0; }

}  // namespace engine
