#include "engine/playback.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "decoder/decoder.h"
#include "engine/audio_output.h"
#include "engine/decode_thread.h"
#include "engine/displays.h"
#include "engine/engine_state.h"
#include "engine/stream_map.h"
#include "engine/track_queue.h"
#include "engine/zarnel.h"
#include "platform/message_box.h"

namespace engine {

namespace {

void rewind_file() {
  std::lock_guard lock(engine_state.file_mutex);
  if (engine_state.file) rewind_stream();
}

// A host that exits while a file plays gets its playback stopped first, so
// that no engine thread outlives the engine's state.
void stop_playback_at_exit() {
  const Transport& transport = engine_state.transport;
  if (!transport.stopped() || transport.stopping()) stop_playback();
}

int32_t start_playback() {
  static std::once_flag exit_hook;
  std::call_once(exit_hook, [] { std::atexit(stop_playback_at_exit); });
  PlaybackResources& playback = engine_state.playback;
  // A thread that ended the last playback at the end of its stream may
  // still be returning.
  if (playback.decode_thread.joinable()) playback.decode_thread.join();
  reset_playback();
  clear_queue();
  engine_state.decoder.set_input(engine_state.file.get());
  rewind_stream();
  decoder::FrameHeader header{};
  if (take_frame(header, 0) != decoder::kOk) {
    close_file();
    return 0;
  }
  publish_header(header);
  // A device that cannot be opened refuses this playback (its box has
  // been shown); the file stays loaded and the host goes on.
  if (!audio_open(decoder::sample_rate(header), header.mode != 3)) return 0;
  rewind_file();
  engine_state.transport.start_running();
  start_decode_thread();
  return 1;
}

}  // namespace

int32_t play_or_pause() {
  Transport& transport = engine_state.transport;
  std::unique_lock lock(transport.mutex);
  if (transport.stopping()) return 1;
  if (!engine_state.file_loaded.load()) {
    lock.unlock();
    return platform::show_message("openmp3 n'a pas été appelé !", "ERREUR INIT");
  }
  if (transport.stopped()) {
    lock.unlock();
    return start_playback();
  }
  platform::WaveOut& device = *engine_state.playback.wave_out;
  if (transport.paused()) {
    device.restart();
    transport.set_paused(false);
    wake_output_thread();
    notify_decode_thread();
    return 0;
  }
  device.pause();
  transport.set_paused(true);
  return 1;
}

int32_t stop_playback() {
  PlaybackResources& playback = engine_state.playback;
  Transport& transport = engine_state.transport;
  const Transport::StopRequest request = transport.request_stop();
  if (request == Transport::StopRequest::NothingPlays) return 0;
  if (request == Transport::StopRequest::OtherStopUnderWay) {
    // The end-of-stream stop (or another caller's) is under way: its end is
    // this call's too, and the caller finds the playback stopped. Only a
    // call from within that stop (on its own thread) returns while it runs.
    return transport.wait_for_other_stop() ? 0 : 1;
  }
  // A decode thread blocked on a full pipe (a paused device drains nothing)
  // gives up its write; the granule would not be heard anyway.
  playback.pcm_pipe->interrupt_writes();
  wake_output_thread();
  notify_decode_thread();
  transport.wait_until_stopped();
  if (playback.decode_thread.joinable()) playback.decode_thread.join();
  finish_playback();
  return 0;
}

void finish_playback() {
  PlaybackResources& playback = engine_state.playback;
  // The karaoke lyrics and the level meter end with the playback, and no
  // display may still read the buffers released below.
  stop_displays_for_stop();
  Transport& transport = engine_state.transport;
  transport.request_output_stop();
  wake_output_thread();
  // The marker wakes an output thread waiting on an empty pipe; a pipe too
  // full to take it has data for that thread to read, and it then sees
  // output_stop.
  static constexpr uint8_t kStopMarker[4] = {};
  playback.pcm_pipe->try_write(kStopMarker, sizeof kStopMarker);
  transport.wait_for_output_stop();
  audio_close();
  // A stop before the next file was heard leaves the file that was.
  clear_queue();
  decoder::FrameHeader heard{};
  int32_t frame_index = 0;
  if (undo_unheard_switch(false, heard, frame_index)) publish_header(heard);
  rewind_file();
  transport.stop_finished();
}

void reset_playback() {
  engine_state.decoder.reset_for_playback();
  // positiondecode counts the frames of this playback.
  engine_state.decoded_frames.store(0);
  engine_state.transport.reset_for_start();
}

void close_file() {
  // An end-of-stream stop still releasing its device finishes first, so
  // that a host may open the next file as soon as this returns.
  engine_state.transport.wait_for_other_stop();
  stop_frame_count();
  std::lock_guard lock(engine_state.file_mutex);
  engine_state.decoder.set_input(nullptr);
  engine_state.file.reset();
  engine_state.file_loaded.store(0);
}

int64_t stream_length_samples(const decoder::FrameHeader& header) {
  // The file still heard while the decoder has run into the next one.
  decoder::FrameHeader heard{};
  int64_t length = 0;
  if (heard_file_description(heard, length)) return length;
  std::lock_guard lock(engine_state.queue.mutex);
  return stream_map_length(engine_state.stream, header);
}

void notify_decode_thread() {
  PlaybackResources& playback = engine_state.playback;
  { std::lock_guard lock(playback.decoder_wake_mutex); }
  playback.decoder_wake.notify_all();
}

void wake_decode_thread() {
  PlaybackResources& playback = engine_state.playback;
  {
    std::lock_guard lock(engine_state.transport.mutex);
    if (playback.pcm_pipe) playback.pcm_pipe->wake_writer();
  }
  notify_decode_thread();
  // A decode thread draining the end of the stream waits on the output's
  // wake-up.
  wake_output_thread();
}

int64_t device_played_samples() {
  PlaybackResources& playback = engine_state.playback;
  std::lock_guard lock(engine_state.transport.mutex);
  return playback.wave_out ? playback.wave_out->position_samples() : 0;
}

}  // namespace engine

extern "C" {

int32_t playmp3(int32_t /*handle*/) { return engine::play_or_pause(); }

int32_t stopmp3(int32_t /*handle*/) { return engine::stop_playback(); }

int32_t zarnel_device_lost(void) { return engine::engine_state.transport.device_lost_at_ms(); }

int32_t zarnel_device_available(void) {
  // Long enough for a sound server on this machine to answer; the host's
  // window answers meanwhile.
  return platform::wave_out_available(std::chrono::milliseconds(50)) ? 1 : 0;
}

int32_t zarnel_set_media_name(const char* title, const char* artist) {
  platform::wave_out_set_media_name(title ? title : "", artist ? artist : "");
  return 1;
}

}  // extern "C"
