#include "engine/audio_output.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "engine/displays.h"
#include "engine/engine_state.h"
#include "engine/playback.h"
#include "platform/message_box.h"
#include "platform/thread_name.h"

namespace engine {

namespace {

using namespace std::chrono_literals;

constexpr char kOpenCaption[] = "ERREUR AUDIOOPEN";
constexpr char kCloseCaption[] = "ERREUR AUDIOCLOSE";
// A device that keeps answering busy or still playing is given this many
// rounds of 50 ms before it is left as it is.
constexpr int kCloseRounds = 20;

// A playback that cannot have its device, buffers or pipe is refused with
// the box; the library never ends its host's process for it.
bool fail_open(const char* text) {
  platform::show_message(text, kOpenCaption, platform::MessageIcon::Warning);
  return false;
}

void warn_close(const char* text) {
  platform::show_message(text, kCloseCaption, platform::MessageIcon::Warning);
}

// Waits until the output thread has something to do; a device that
// answers nothing (its sound server gone) is looked at on every round.
void wait_for_output_work() {
  PlaybackResources& playback = engine_state.playback;
  std::unique_lock lock(playback.output_wake_mutex);
  const Transport& transport = engine_state.transport;
  playback.output_wake.wait_for(lock, 100ms, [&playback, &transport] {
    return transport.output_stop_requested() || transport.device_lost() ||
           (!transport.paused() && playback.free_buffers.load() > 0);
  });
}

// Drops from buffer[0, filled) what a skip has discarded: the buffer holds
// the stream's bytes [bytes_read - filled, bytes_read). Returns what is left.
int32_t drop_discarded(uint8_t* buffer, int32_t filled) {
  PlaybackResources& playback = engine_state.playback;
  int64_t total = playback.bytes_read.load();
  int64_t stale = std::min(playback.discard_until.load(), total) - (total - filled);
  if (stale <= 0) return filled;
  std::memmove(buffer, buffer + stale, static_cast<size_t>(filled - stale));
  playback.bytes_dropped.fetch_add(stale);
  return filled - static_cast<int32_t>(stale);
}

void output_thread_main() {
  platform::name_this_thread("zarnel-output");
  PlaybackResources& playback = engine_state.playback;
  Transport& transport = engine_state.transport;
  platform::WaveOut& device = *playback.wave_out;
  OutputBuffers& buffers = *playback.buffer_block;
  int32_t index = 0;
  int32_t filled = 0;  // bytes of buffer `index` filled so far
  for (;;) {
    if (transport.output_stop_requested()) {
      // Reset before the stop is acknowledged, so that audio_close never
      // meets a device still busy with this reset.
      device.reset();
      transport.output_stopped();
      return;
    }
    // A lost device takes nothing more; the decode thread ends the
    // playback, and this thread waits for its stop.
    if (device_lost() || playback.free_buffers.load() == 0 || transport.paused()) {
      wait_for_output_work();
      continue;
    }
    uint8_t* buffer = buffers.data[index].data();
    if (filled == 0) {
      // Claimed until submitted: a skip leaves a partly filled buffer alone.
      std::lock_guard lock(playback.buffer_mutex);
      playback.filling_buffer = index;
    }
    filled = read_pipe_block(buffer, kOutputBufferBytes, filled);
    std::lock_guard lock(playback.buffer_mutex);
    // A skip that came while this buffer filled has discarded its start.
    filled = drop_discarded(buffer, filled);
    // Short of a whole load: a stop (the load holds only the stop marker
    // and is not played) or a skip (the load goes on filling).
    if (filled < kOutputBufferBytes) continue;
    playback.filling_buffer = -1;
    // The buffer holds the stream's bytes [bytes_read - filled, bytes_read);
    // those past the stream's end are padding, not played.
    const int64_t stream_end = playback.stream_end.load();
    const int64_t first = playback.bytes_read.load() - filled;
    const int32_t playable =
        stream_end < 0 ? filled : static_cast<int32_t>(std::clamp<int64_t>(stream_end - first, 0, filled));
    playback.bytes_queued.fetch_add(kOutputBufferBytes);
    if (playable == 0) {
      index = (index + 1) % kOutputBufferCount;
      filled = 0;
      continue;
    }
    buffers.headers[index].length = static_cast<uint32_t>(playable);
    playback.free_buffers.fetch_sub(1);
    device.write(buffers.headers[index]);
    index = (index + 1) % kOutputBufferCount;
    filled = 0;
  }
}

}  // namespace

bool device_lost() {
  PlaybackResources& playback = engine_state.playback;
  Transport& transport = engine_state.transport;
  if (transport.device_lost()) return true;
  platform::WaveOut& device = *playback.wave_out;
  if (!device.lost()) return false;
  // Where the sound stopped, for the host to play on from there.
  const int64_t heard = transport.position_offset() + device.position_samples();
  const auto heard_ms =
      static_cast<int32_t>(heard * 1000 / std::max<uint32_t>(device.format().samples_per_sec, 1));
  if (!transport.mark_device_lost(heard_ms)) return true;
  // The decode thread ends the playback: a write waiting on a full pipe
  // gives up, and a paused or draining thread looks again.
  playback.pcm_pipe->interrupt_writes();
  wake_output_thread();
  notify_decode_thread();
  return true;
}

void wake_output_thread() {
  PlaybackResources& playback = engine_state.playback;
  { std::lock_guard lock(playback.output_wake_mutex); }
  playback.output_wake.notify_all();
}

void wave_done(platform::WaveMessage message, platform::WaveHeader* /*header*/) {
  if (message != platform::WaveMessage::Done) return;
  PlaybackResources& playback = engine_state.playback;
  // Notices arrive one at a time, so this is the only writer.
  playback.completed_buffer.store((playback.completed_buffer.load() + 1) % kOutputBufferCount);
  playback.free_buffers.fetch_add(1);
  playback.buffer_done.store(1);
  wake_output_thread();
  wake_displays();
}

int32_t read_pipe_block(uint8_t* buffer, int32_t length, int32_t filled) {
  PlaybackResources& playback = engine_state.playback;
  platform::Pipe& pipe = *playback.pcm_pipe;
  while (filled < length) {
    int32_t read = pipe.read(buffer + filled, length - filled);
    if (read <= 0) {
      // The pipe failed: nothing more will come; wait for the stop.
      while (!engine_state.transport.output_stop_requested()) wait_for_output_work();
      return filled;
    }
    playback.bytes_read.store(playback.bytes_read.load() + read);
    filled = drop_discarded(buffer, filled + read);
    if (engine_state.transport.output_stop_requested()) return filled;
  }
  return filled;
}

bool audio_open(int32_t sampling_rate, bool stereo) {
  PlaybackResources& playback = engine_state.playback;
  platform::WaveFormat format = platform::pcm16_format(static_cast<uint32_t>(sampling_rate), stereo ? 2 : 1);
  int32_t result = platform::kMmNoError;
  auto device = platform::WaveOut::open(format, wave_done, result);
  if (!device) return fail_open("Erreur lors de l'initialisation\ndu périphérique audio");

  std::unique_ptr<OutputBuffers> block(new (std::nothrow) OutputBuffers());
  if (!block) return fail_open("Erreur lors de l'allocation mémoire\ndes buffers audio");
  for (int32_t i = 0; i < kOutputBufferCount; ++i) {
    platform::WaveHeader& header = block->headers[i];
    header.data = block->data[i].data();
    header.length = kOutputBufferBytes;
    if (device->prepare(header) != platform::kMmNoError) {
      for (int32_t j = 0; j < i; ++j) device->unprepare(block->headers[j]);
      device->close();
      return fail_open("Erreur lors de la préparation\ndes buffers audio");
    }
  }
  // Without its pipe a playback has nowhere to put its PCM: as short of
  // memory as without its buffers.
  auto pipe = platform::Pipe::create(kPcmPipeBytes);
  if (!pipe) {
    for (platform::WaveHeader& header : block->headers) device->unprepare(header);
    device->close();
    return fail_open("Erreur lors de l'allocation mémoire\ndes buffers audio");
  }

  playback.free_buffers.store(kOutputBufferCount);
  // The output thread starts again at buffer 0: so do the completions
  // the displays follow.
  playback.completed_buffer.store(0);
  playback.buffer_done.store(0);
  playback.bytes_written.store(0);
  playback.bytes_queued.store(0);
  playback.discard_until.store(0);
  playback.bytes_dropped.store(0);
  playback.bytes_read.store(0);
  playback.stream_end.store(-1);
  std::mutex& transport_mutex = engine_state.transport.mutex;
  {
    std::lock_guard lock(transport_mutex);
    playback.wave_out = std::move(device);
  }
  playback.buffer_block = std::move(block);
  {
    std::lock_guard lock(transport_mutex);
    playback.pcm_pipe = std::move(pipe);
  }
  playback.output_thread = std::thread(output_thread_main);
  return true;
}

void audio_close() {
  PlaybackResources& playback = engine_state.playback;
  if (playback.output_thread.joinable()) playback.output_thread.join();
  platform::WaveOut& device = *playback.wave_out;
  bool closed = false;
  for (int round = 0; round < kCloseRounds && !closed; ++round) {
    if (device.reset() == platform::kMmHandleBusy) {
      warn_close("Problème d'arret du\npériphérique audio");
      std::this_thread::sleep_for(50ms);
      continue;
    }
    for (platform::WaveHeader& header : playback.buffer_block->headers) {
      if (device.unprepare(header) != platform::kMmNoError) {
        warn_close("Problème de dissociation des buffer avec\n le périphérique audio");
      }
    }
    int32_t result = device.close();
    if (result == platform::kWaveStillPlaying || result == platform::kMmHandleBusy) {
      std::this_thread::sleep_for(50ms);
      continue;
    }
    if (result != platform::kMmNoError) warn_close("Problème de fermeture du\npériphérique audio");
    closed = true;
  }
  std::mutex& transport_mutex = engine_state.transport.mutex;
  std::unique_ptr<platform::WaveOut> released;
  {
    std::lock_guard lock(transport_mutex);
    released = std::move(playback.wave_out);
  }
  if (closed) {
    released.reset();
    playback.buffer_block.reset();
  } else {
    // A device that would not close may still read the buffers: leave both
    // in place rather than free memory it plays from.
    warn_close("Problème de fermeture du\npériphérique audio");
    (void)released.release();
    (void)playback.buffer_block.release();
  }
  std::lock_guard lock(transport_mutex);
  playback.pcm_pipe.reset();
}

}  // namespace engine
