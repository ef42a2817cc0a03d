#include "engine/track_queue.h"

#include <chrono>

#include "decoder/decoder.h"
#include "engine/audio_output.h"
#include "engine/decode_thread.h"
#include "engine/engine_state.h"
#include "engine/playback.h"
#include "engine/zarnel.h"

namespace engine {

namespace {

using namespace std::chrono_literals;

// A wait for the device is looked at again this often at the latest.
constexpr auto kHeardPoll = 100ms;

TrackQueue& queue() { return engine_state.queue; }

void clear_map(StreamMap& map) {
  StreamMap empty;
  swap_stream_maps(map, empty);
}

// Waits until no switch waits to be heard; false when a stop, a wind or a
// seek comes first.
bool wait_until_switch_heard() {
  PlaybackResources& playback = engine_state.playback;
  for (;;) {
    follow_heard_switch();
    if (queue().switch_at.load() < 0) return true;
    if (playback_interrupted()) return false;
    {
      // Woken by every buffer the device gives back.
      std::unique_lock lock(playback.output_wake_mutex);
      playback.output_wake.wait_for(lock, kHeardPoll);
    }
    // A lost device gives no buffer back: it is looked at on every round.
    device_lost();
  }
}

void commit_switch(TrackQueue& q) {
  engine_state.transport.set_position_offset(static_cast<int32_t>(-q.switch_at.load()));
  q.heard_file.reset();
  clear_map(q.heard_stream);
  publish_header(q.next_header);
  engine_state.file_length.store(q.next_file_length);
  q.switch_at.store(-1);
  q.switches.fetch_add(1);
}

}  // namespace

bool queue_next_file(const char* path) {
  std::unique_ptr<platform::File> file;
  TrackLoudness loudness;
  if (path != nullptr) {
    file = platform::File::open_read(path);
    if (!file) return false;
    loudness = loudness_of(*file);
  }
  TrackQueue& q = queue();
  // Under the lock: the end of a playback empties the queue under it too,
  // after play_state has left 1, so no file outlives its playback here.
  std::lock_guard lock(q.mutex);
  if (!engine_state.transport.running() || engine_state.transport.stopping()) return false;
  q.queued = std::move(file);
  q.queued_loudness = loudness;
  return true;
}

bool next_file_queued() {
  std::lock_guard lock(queue().mutex);
  return queue().queued != nullptr;
}

bool switch_to_queued_file(decoder::FrameHeader& first, int32_t frame_index) {
  if (!next_file_queued() || !wait_until_switch_heard()) return false;
  TrackQueue& q = queue();
  PlaybackResources& playback = engine_state.playback;
  std::lock_guard lock(q.mutex);
  std::unique_ptr<platform::File> next = std::move(q.queued);
  if (!next) return false;
  const platform::WaveFormat& format = playback.wave_out->format();
  platform::File* playing = engine_state.decoder.input();
  // The playing file's map goes aside while the next one is mapped.
  swap_stream_maps(engine_state.stream, q.heard_stream);
  engine_state.decoder.set_input(next.get());
  decoder::FrameHeader header{};
  const bool playable = map_stream(*next, header) &&
                        decoder::sample_rate(header) == static_cast<int32_t>(format.samples_per_sec) &&
                        (header.mode == 3 ? 1 : 2) == format.channels;
  if (!playable) {
    // The playing file ends as it would have; the host starts the next
    // one itself (and learns then what is wrong with it).
    swap_stream_maps(engine_state.stream, q.heard_stream);
    clear_map(q.heard_stream);
    engine_state.decoder.set_input(playing);
    return false;
  }
  engine_state.stream.loudness = q.queued_loudness;
  q.heard_header = current_header();
  q.heard_length = stream_map_length(q.heard_stream, q.heard_header);
  q.heard_frame_index = frame_index;
  q.next_header = header;
  q.next_file_length = next->seek(0, platform::SeekOrigin::End);
  {
    std::lock_guard file_lock(engine_state.file_mutex);
    q.heard_file = std::move(engine_state.file);
    engine_state.file = std::move(next);
  }
  rewind_stream();
  // The next file decodes as it would alone: its encoder counted on a
  // decoder that starts from nothing.
  engine_state.decoder.reset_for_playback();
  // The device counts from its last reset, where the last discard point
  // of the pipe's bytes lies (the start of the playback, or a wind).
  const int64_t bytes_per_sample = int64_t{format.channels} * 2;
  q.switch_at.store((playback.bytes_written.load() - playback.discard_until.load()) / bytes_per_sample);
  first = header;
  return true;
}

void follow_heard_switch() {
  TrackQueue& q = queue();
  const int64_t at = q.switch_at.load();
  if (at < 0 || device_played_samples() < at) return;
  std::lock_guard lock(q.mutex);
  // Undone or completed by another thread meanwhile.
  if (q.switch_at.load() != at) return;
  commit_switch(q);
}

void complete_switch() {
  TrackQueue& q = queue();
  std::lock_guard lock(q.mutex);
  if (q.switch_at.load() >= 0) commit_switch(q);
}

bool undo_unheard_switch(bool keep_queued, decoder::FrameHeader& header, int32_t& frame_index) {
  TrackQueue& q = queue();
  std::lock_guard lock(q.mutex);
  if (q.switch_at.load() < 0) return false;
  std::unique_ptr<platform::File> next;
  {
    std::lock_guard file_lock(engine_state.file_mutex);
    next = std::move(engine_state.file);
    engine_state.file = std::move(q.heard_file);
  }
  const TrackLoudness next_loudness = engine_state.stream.loudness;
  swap_stream_maps(engine_state.stream, q.heard_stream);
  clear_map(q.heard_stream);
  engine_state.decoder.set_input(engine_state.file.get());
  if (keep_queued && !q.queued) {
    q.queued = std::move(next);
    q.queued_loudness = next_loudness;
  }
  header = q.heard_header;
  frame_index = q.heard_frame_index;
  q.switch_at.store(-1);
  return true;
}

bool heard_file_description(decoder::FrameHeader& header, int64_t& length) {
  TrackQueue& q = queue();
  std::lock_guard lock(q.mutex);
  if (q.switch_at.load() < 0) return false;
  header = q.heard_header;
  length = q.heard_length;
  return true;
}

void clear_queue() {
  std::lock_guard lock(queue().mutex);
  queue().queued.reset();
}

}  // namespace engine

extern "C" {

int32_t zarnel_queue_next(const char* path) { return engine::queue_next_file(path) ? 1 : 0; }

int32_t zarnel_queue_waiting(void) { return engine::next_file_queued() ? 1 : 0; }

int32_t zarnel_queue_switches(void) {
  engine::follow_heard_switch();
  return engine::engine_state.queue.switches.load();
}

}  // extern "C"
