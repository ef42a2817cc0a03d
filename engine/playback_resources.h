// What one playback owns from audio_open to audio_close (the device, the
// 32 output buffers, the PCM pipe, the two threads) and the counters the
// output side shares with the decode thread and the displays. Its locks
// keep the engine's lock order (engine/transport.h).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/loudness.h"
#include "engine/pcm_adapter.h"
#include "platform/pipe.h"
#include "platform/wave_out.h"

namespace engine {

constexpr int32_t kOutputBufferCount = 32;
constexpr int32_t kOutputBufferBytes = 16384;
constexpr int32_t kPcmPipeBytes = 524288;

// One zero-filled allocation per playback: the headers, then the buffers
// in index order.
struct OutputBuffers {
  std::array<platform::WaveHeader, kOutputBufferCount> headers{};
  alignas(64) std::array<std::array<uint8_t, kOutputBufferBytes>, kOutputBufferCount> data{};
};

struct PlaybackResources {
  PlaybackResources() = default;
  PlaybackResources(const PlaybackResources&) = delete;
  PlaybackResources& operator=(const PlaybackResources&) = delete;
  // A host that exits with a playback running must not abort in here.
  ~PlaybackResources() {
    if (decode_thread.joinable()) decode_thread.detach();
    if (output_thread.joinable()) output_thread.detach();
  }

  // The device and the pipe are set and released under Transport::mutex,
  // under which the host's threads use them.
  std::unique_ptr<platform::WaveOut> wave_out;
  std::unique_ptr<OutputBuffers> buffer_block;
  std::unique_ptr<platform::Pipe> pcm_pipe;
  std::thread decode_thread;
  std::thread output_thread;

  // Buffers not queued at the device: the output thread takes, the
  // device's completion notice gives back.
  std::atomic<int32_t> free_buffers{kOutputBufferCount};
  // Advanced modulo 32 by every completion; 0 when a playback starts, as
  // the output thread's first buffer is.
  std::atomic<int32_t> completed_buffer{0};
  // Set by every completion, cleared by the display that consumes it.
  std::atomic<int32_t> buffer_done{0};

  // PCM bytes of this playback written into the pipe by the decode thread
  // and queued at the device by the output thread: the end of the stream
  // has been heard when the queued and dropped bytes make up the written
  // ones and every buffer is back.
  std::atomic<int64_t> bytes_written{0};
  std::atomic<int64_t> bytes_queued{0};
  // A skip throws away the PCM of the old place still in the pipe: the
  // output thread drops what it reads below this count of written bytes,
  // counts it here, and starts its next buffer load at that point.
  std::atomic<int64_t> discard_until{0};
  std::atomic<int64_t> bytes_dropped{0};
  std::atomic<int64_t> bytes_read{0};  // written by the output thread only
  // Where the stream's PCM ends in the written bytes, once the decode
  // thread has padded the pipe to a whole buffer at the end of the file
  // (-1 before): the last buffer is queued at the device with its real
  // length, so the end is heard, and the playback stops, without waiting
  // for the padding's silence.
  std::atomic<int64_t> stream_end{-1};
  // The decode thread's frame index, published after every frame and skip.
  std::atomic<int32_t> frame_index{0};
  // The decode thread's own: the sampling rate of the frame being decoded
  // and what brings its granules to the device's format.
  int32_t frame_rate = 0;
  PcmAdapter pcm_adapter;
  // The loudness gain, before the adapter.
  GainStage gain_stage;

  // Orders a skip's device reset and zeroing of the buffers against the
  // output thread's filling and submitting: the buffer being filled is
  // left alone, and nothing is submitted while a skip clears the rest.
  std::mutex buffer_mutex;
  int32_t filling_buffer = -1;  // guarded by buffer_mutex

  // Wakes the output thread, and the decode thread waiting on the device
  // at the end of a file: when a buffer comes back, on resume, on stop,
  // for a wind or seek request and when the device is lost.
  std::mutex output_wake_mutex;
  std::condition_variable output_wake;

  // Wakes a decode thread waiting while paused: on resume, on stop, for a
  // wind or seek request and when the device is lost.
  std::mutex decoder_wake_mutex;
  std::condition_variable decoder_wake;
};

}  // namespace engine
