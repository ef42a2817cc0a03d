// EngineState: the engine's single process-wide playback record. One open
// file and at most one playback at a time, shared by every host in the
// process. Flags that threads share are atomics with one writer per
// transition; the few multi-field records have a lock of their own (the
// order the locks are taken in is set out in engine/transport.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "decoder/decoder.h"
#include "decoder/frame_header.h"
#include "engine/playback_resources.h"
#include "engine/stream_map.h"
#include "engine/track_queue.h"
#include "engine/transport.h"
#include "platform/file.h"

namespace engine {

struct EngineState {
  std::atomic<int32_t> initialised{0};
  std::atomic<intptr_t> owner_window{0};

  // The open file. The lock orders closing against the rewind that ends
  // an end-of-stream stop on the decode thread, and against a switch to
  // the next file.
  std::mutex file_mutex;
  std::unique_ptr<platform::File> file;
  std::atomic<int32_t> file_loaded{0};
  std::atomic<int64_t> file_length{0};
  // Where the open file's audio and its frames lie.
  StreamMap stream;
  // The open file's decoder: openmp3 finds the stream with it, the
  // playback decodes with it. Offline decodes have their own.
  decoder::Decoder decoder;

  // Play, pause, stop, the wind and seek requests, the lost device and
  // the position's offset.
  Transport transport;
  std::atomic<uint32_t> volume_word{0};
  // positiondecode: frames decoded in this playback (a wind moves it too).
  std::atomic<int32_t> decoded_frames{0};

  // The header of the frame most recently found, published whole.
  mutable std::mutex header_mutex;
  decoder::FrameHeader current_header{};
  bool header_known = false;

  // The running playback's device, buffers, pipe and threads.
  PlaybackResources playback;
  // The file queued to follow the playing one, and the switch into it.
  TrackQueue queue;
};

extern EngineState engine_state;

decoder::FrameHeader current_header();
bool current_header_known();
void publish_header(const decoder::FrameHeader& header);

}  // namespace engine
