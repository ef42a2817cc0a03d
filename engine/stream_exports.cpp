// The exports that open and close the file and read or set state: status
// word, information string, position strings, wind requests, volume.
#include <cstdio>
#include <memory>

#include "decoder/decoder.h"
#include "engine/engine_state.h"
#include "engine/playback.h"
#include "engine/stream_map.h"
#include "engine/track_queue.h"
#include "engine/zarnel.h"
#include "platform/message_box.h"
#include "platform/wave_out.h"

using engine::engine_state;

namespace {

// Longest text the engine writes; callers pass 255-byte buffers.
constexpr size_t kTextLimit = 64;
// The longest status word, "UNLOAD", takes six bytes plus its terminator, so ten bytes always hold
// it.
constexpr size_t kStatusLimit = 10;

// Most exports below return at once while a stop is under way, leaving the playback's state to
// that stop.
bool stopping() { return engine_state.transport.stopping(); }

// The information string: mode, rate, version, layer, bit rate, length.
void write_information(char* buffer, const decoder::FrameHeader& h, long length) {
  // The version prints as 1 when the id bit is 1, else 2, and the layer as 4 less its header code,
  // so code 1 prints 3; snprintf cuts the text at 64 bytes.
  std::snprintf(buffer, kTextLimit, "%s,%ld,%d,%d,%d,%ld", h.mode == 3 ? "mono" : "stereo",
                static_cast<long>(decoder::sample_rate(h)), h.id == 1 ? 1 : 2, 4 - h.layer,
                static_cast<int>(decoder::stream_kbps(h)), length);
}

}  // namespace

extern "C" {

// A second call changes nothing and returns 1; the first builds the decoder tables, keeps the
// window and returns the window's value.
intptr_t initmp3(ZarnelWindow window) {
  if (engine_state.initialised.load()) return 1;
  decoder::init_decoder_tables();
  engine_state.owner_window.store(window);
  engine_state.initialised.store(1);
  return window;
}

// A path that cannot be opened leaves the loaded file as it was; a mapping failure comes after the
// old file has been closed, so nothing is loaded then.
int32_t openmp3(const char* path) {
  if (stopping()) return 0;
  auto file = path ? platform::File::open_read(path) : nullptr;
  if (!file) {
    platform::show_message("Impossible d'ouvrir le fichier", "FICHIER ERREUR");
    return 0;
  }
  // Only one file is held: a host that did not close the last one gets it
  // closed here rather than having the decode thread read a freed file.
  if (engine_state.file_loaded.load()) closemp3(0);

  // map_stream reads through the decoder's input, so it is set first; on failure it is cleared
  // before the local file is freed.
  engine_state.decoder.set_input(file.get());
  decoder::FrameHeader header{};
  if (!engine::map_stream(*file, header)) {
    engine_state.decoder.set_input(nullptr);
    return 0;
  }
  engine::publish_header(header);
  engine_state.stream.loudness = engine::loudness_of(*file);
  engine_state.file_length.store(file->seek(0, platform::SeekOrigin::End));
  int32_t handle = file->handle();
  {
    std::lock_guard lock(engine_state.file_mutex);
    // rewind_file and close_file use the file under this lock; file_loaded is set only afterwards,
    // so a caller that sees it finds the file in place.
    engine_state.file = std::move(file);
  }
  engine_state.file_loaded.store(1);
  return handle;
}

// The playback is stopped before the file is closed, so its decode thread no longer reads it, and
// a pending seek is dropped rather than applied to the next file.
int32_t closemp3(int32_t /*handle*/) {
  if (!engine_state.file_loaded.load()) return 0;
  if (!engine_state.transport.stopped()) engine::stop_playback();
  engine::close_file();
  engine_state.transport.drop_seek_request();
  return 0;
}

int32_t statusmp3(char* buffer) {
  if (stopping() || !buffer) return 0;
  const engine::Transport& transport = engine_state.transport;
  // The checks go in order: no file gives UNLOAD even when paused, and PAUSE comes before STOP.
  const char* word = !engine_state.file_loaded.load() ? "UNLOAD"
                     : transport.paused()             ? "PAUSE"
                     : transport.stopped()            ? "STOP"
                                                      : "PLAY";
  std::snprintf(buffer, kStatusLimit, "%s", word);
  return 0;
}

int32_t infomp3(char* buffer) {
  if (stopping() || !buffer) return 0;
  engine::follow_heard_switch();
  if (!engine::current_header_known()) {
    std::snprintf(buffer, kTextLimit, "mono,0,0,0,0,0");
    return 0;
  }
  decoder::FrameHeader h = engine::current_header();
  write_information(buffer, h, static_cast<long>(engine::stream_length_samples(h)));
  return 0;
}

int32_t zarnel_file_information(const char* path, char* buffer) {
  if (!path || !buffer) return 0;
  auto file = platform::File::open_read(path);
  if (!file) return 0;
  // A decoder and a map of its own, as openmp3 would build them.
  auto reader = std::make_unique<decoder::Decoder>();
  reader->set_input(file.get());
  engine::StreamMap map;
  decoder::FrameHeader header{};
  if (!engine::map_stream_with(map, *reader, *file, header)) return 0;
  write_information(buffer, header, static_cast<long>(engine::stream_map_length(map, header)));
  return 1;
}

int32_t positionmp3(int32_t /*handle*/, char* buffer) {
  if (stopping() || !buffer) return 0;
  engine::follow_heard_switch();
  // A stopped playback also clears the position offset, so the next start counts from zero.
  if (engine_state.transport.stopped()) {
    engine_state.transport.reset_position();
    std::snprintf(buffer, kTextLimit, "%02d : %02d  ,%ld", 0, 0, 0L);
    return 0;
  }
  long total = static_cast<long>(engine_state.transport.position_offset()) +
               static_cast<long>(engine::device_played_samples());
  int rate = engine::current_header_known() ? decoder::sample_rate(engine::current_header()) : 0;
  // For example, 2646000 samples at 44100 Hz give 60 seconds, shown as "01 : 00  ,2646000"; an
  // unknown rate shows 0 seconds instead of dividing by zero.
  long seconds = rate > 0 ? total / rate : 0;
  std::snprintf(buffer, kTextLimit, "%02d : %02d  ,%ld", static_cast<int>(seconds / 60),
                static_cast<int>(seconds % 60), total);
  return 0;
}

// Unlike the other readers, this one is not refused during a stop.
int32_t positiondecode(int32_t /*unused*/, char* buffer) {
  if (buffer == nullptr) return 0;
  int frames = engine_state.decoded_frames.load();
  long seconds = 0;
  if (engine::current_header_known()) {
    decoder::FrameHeader h = engine::current_header();
    // For example, 1000 frames of 1152 samples at 44100 Hz give 26 seconds, shown as "1000 ; 00 :
    // 26".
    seconds = static_cast<long>(frames) * decoder::samples_per_frame(h) / decoder::sample_rate(h);
  }
  std::snprintf(buffer, kTextLimit, "%d ; %02d : %02d", frames, static_cast<int>(seconds / 60),
                static_cast<int>(seconds % 60));
  return 0;
}

int32_t forwardmp3(int32_t /*handle*/) {
  // The request is made and the decode thread woken, so that a paused or blocked thread serves it
  // at once; the call returns 1 even when it is refused.
  if (!stopping()) {
    engine_state.transport.request_forward();
    engine::wake_decode_thread();
  }
  return 1;
}

int32_t reversemp3(int32_t /*handle*/) {
  if (!stopping()) {
    engine_state.transport.request_reverse();
    engine::wake_decode_thread();
  }
  return 1;
}

int32_t zarnel_seek(int32_t milliseconds) {
  if (stopping() || !engine_state.file_loaded.load() || milliseconds < 0) return 0;
  engine_state.transport.request_seek(milliseconds);
  engine::wake_decode_thread();
  return 1;
}

int32_t setvolumemp3(int32_t left, int32_t right) {
  if (stopping()) return 1;
  // Left goes to bits 8 to 15 and right to bits 24 to 31, each masked to 0 to 255: left 255 and
  // right 128 give 0x8000FF00.
  uint32_t word = ((static_cast<uint32_t>(right) & 255u) << 24) | ((static_cast<uint32_t>(left) & 255u) << 8);
  engine_state.volume_word.store(word);
  return platform::wave_out_set_volume(platform::kWaveMapper, word);
}

void zarnel_set_message_hook(ZarnelMessageHook hook) {
  platform::set_message_hook(reinterpret_cast<platform::MessageHook>(hook));
}

}  // extern "C"
