#include "engine/decode_thread.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "decoder/bitstream.h"
#include "decoder/layer3_state.h"
#include "decoder/pcm_output.h"
#include "engine/decode_loop.h"
#include "engine/engine_state.h"
#include "engine/playback.h"
#include "platform/file.h"

namespace engine {

namespace {

using namespace std::chrono_literals;

constexpr int kForwardFrames = 30;
constexpr int kBackFrames = 60;
// While paused the winds are twice as long.
constexpr int kPausedFactor = 2;
// A paused decode thread looks at its flags this often.
constexpr auto kPausedPoll = 5ms;
constexpr auto kStopPoll = 10ms;
constexpr auto kDrainPoll = 100ms;
// A device that refuses the volume is asked this many times.
constexpr int kVolumeAttempts = 10;

// Header, CRC word and Layer III side information: what a forward skip
// passes over before it appends the rest of the frame to the reservoir.
int side_length(const decoder::FrameHeader& h) {
  int side = h.id == 1 ? (h.mode == 3 ? 21 : 36) : (h.mode == 3 ? 13 : 21);
  return side + (h.protection_bit == 0 ? 2 : 0);
}

// Moves the file back over one frame of `frame_length` bytes, never before
// the start of the audio; false when already at the start.
bool step_back(int32_t frame_length) {
  platform::File* file = decoder::bitstream.file;
  if (file == nullptr) return false;
  int64_t floor = engine_state.audio_start.load();
  int64_t target = file->position() - (frame_length + 5);
  if (target < floor) target = file->position() - (frame_length + 4);
  if (target < floor) return false;
  return file->seek(target, platform::SeekOrigin::Begin) >= 0;
}

void reapply_volume() {
  // A zero word is either silence already in force or no volume given
  // yet; applying it could only silence a host that never set one.
  uint32_t word = engine_state.volume_word.load();
  if (word == 0) return;
  for (int attempt = 0; attempt < kVolumeAttempts; ++attempt) {
    if (platform::wave_out_set_volume(platform::kWaveMapper, word) == platform::kMmNoError) return;
    std::this_thread::sleep_for(kPausedPoll);
  }
}

class DecodeThread {
 public:
  void run();

 private:
  bool serve_wind_requests(bool at_frame);
  bool run_skip(int frames, bool at_frame);
  bool drain_end_of_stream();
  bool claim_end_of_stream_stop();
  void publish_frame_index();

  decoder::FrameHeader header_ = current_header();
  int32_t frame_index_ = 0;
};

void DecodeThread::publish_frame_index() {
  engine_state.playback.frame_index.store(frame_index_);
}

void DecodeThread::run() {
  for (;;) {
    if (engine_state.play_state.load() != 1) {
      engine_state.play_state.store(0);
      return;
    }
    bool at_frame = decoder::find_frame_header(header_) == decoder::kOk;
    if (at_frame) publish_header(header_);
    at_frame = serve_wind_requests(at_frame);
    if (!at_frame) {
      // The stream has ended (or a read error or a bad header ended it).
      if (drain_end_of_stream() && claim_end_of_stream_stop()) {
        finish_playback();
        return;
      }
      continue;
    }
    decode_frame(header_, frame_index_);
    ++frame_index_;
    publish_frame_index();
  }
}

// Serves the wind requests, and keeps serving them while paused. Returns
// whether the file stands right after the header of a frame to decode.
bool DecodeThread::serve_wind_requests(bool at_frame) {
  for (;;) {
    bool paused = engine_state.paused.load() != 0;
    int factor = paused ? kPausedFactor : 1;
    if (engine_state.forward_request.load()) {
      at_frame = run_skip(kForwardFrames * factor, at_frame);
      engine_state.forward_request.store(0);
    } else if (engine_state.reverse_request.load()) {
      at_frame = run_skip(-kBackFrames * factor, at_frame);
      engine_state.reverse_request.store(0);
    } else if (paused && engine_state.play_state.load() == 1) {
      engine_state.playback.decoder_parked.store(1);
      std::this_thread::sleep_for(kPausedPoll);
    }
    if (!engine_state.paused.load() || engine_state.play_state.load() != 1) {
      engine_state.playback.decoder_parked.store(0);
      return at_frame;
    }
  }
}

// Pauses and empties the device, clears the buffers, moves the decoder
// `frames` frames from the place being heard (forward when positive), puts
// the position where the decoder now stands and lets the device go on.
// Returns whether the file then stands right after the header of a frame
// to decode.
bool DecodeThread::run_skip(int frames, bool at_frame) {
  PlaybackResources& playback = engine_state.playback;
  platform::WaveOut& device = *playback.wave_out;
  const int32_t samples_per_frame = decoder::samples_per_frame(header_);
  int32_t heard_frame = frame_index_;
  // The pause decisions are taken under the transport lock so that a pause
  // or resume from the host cannot fall between reading the flag and
  // acting on the device.
  {
    std::lock_guard lock(playback.buffer_mutex);
    {
      std::lock_guard transport(playback.transport_mutex);
      if (!engine_state.paused.load()) device.pause();
    }
    // The decoder runs ahead of what is heard by what the pipe and the
    // buffers hold; the wind discards all of that and counts from the
    // place being heard, so that a rewind always goes back.
    int64_t heard = engine_state.position_offset.load() + device.position_samples();
    heard_frame = static_cast<int32_t>(std::min<int64_t>(heard / samples_per_frame, frame_index_));
    device.reset();
    playback.discard_until.store(playback.bytes_written.load());
    for (int32_t i = 0; i < kOutputBufferCount; ++i) {
      if (i != playback.filling_buffer) playback.buffer_block->data[i].fill(0);
    }
  }
  const int32_t steps = std::max(0, heard_frame + frames) - frame_index_;
  if (steps > 0) {
    int moved = skip_forward_frames(header_, steps);
    if (moved >= 0) frame_index_ += moved;
    // Short of the count the skip ran into the end of the stream.
    at_frame = moved == steps;
  } else if (steps < 0) {
    int moved = skip_back_frames(header_, -steps);
    if (moved >= 0) frame_index_ -= moved;
    if (moved > 0) at_frame = true;
    if (moved < 0) at_frame = false;
  }
  engine_state.position_offset.store(frame_index_ * samples_per_frame);
  publish_header(header_);
  publish_frame_index();
  reapply_volume();
  std::lock_guard transport(playback.transport_mutex);
  if (!engine_state.paused.load()) device.restart();
  return at_frame;
}

// Pads the pipe with silence to a whole buffer, so that the last partial
// buffer of the stream is played too, then waits until everything written
// has been played. False when a stop or a wind request comes first.
bool DecodeThread::drain_end_of_stream() {
  PlaybackResources& playback = engine_state.playback;
  static constexpr std::array<uint8_t, kOutputBufferBytes> kSilence{};
  // Buffer loads start at the last discard point (or the stream's start).
  int64_t tail = (playback.bytes_written.load() - playback.discard_until.load()) % kOutputBufferBytes;
  if (tail != 0) {
    int32_t padding = kOutputBufferBytes - static_cast<int32_t>(tail);
    if (!playback.pcm_pipe->write(kSilence.data(), padding)) return false;
    playback.bytes_written.fetch_add(padding);
  }
  auto interrupted = [] {
    return engine_state.play_state.load() != 1 || engine_state.forward_request.load() ||
           engine_state.reverse_request.load();
  };
  // bytes_queued first: a submission counts it after taking its buffer.
  auto heard = [&playback] {
    int64_t queued = playback.bytes_queued.load();
    return queued + playback.bytes_dropped.load() == playback.bytes_written.load() &&
           playback.free_buffers.load() == kOutputBufferCount;
  };
  {
    // Woken by every completion and by a stop; a wind request is seen at
    // the next timeout.
    std::unique_lock lock(playback.output_wake_mutex);
    while (!heard() && !interrupted()) playback.output_wake.wait_for(lock, kDrainPoll);
  }
  if (interrupted()) return false;
  std::this_thread::sleep_for(kStopPoll);
  return true;
}

// Takes the stop on for the end of the stream, unless a stopmp3 already
// has it (that stop then ends this thread through play_state).
bool DecodeThread::claim_end_of_stream_stop() {
  std::lock_guard lock(engine_state.playback.transport_mutex);
  if (engine_state.stopping.load()) return false;
  engine_state.stopping.store(1);
  engine_state.play_state.store(0);
  engine_state.paused.store(0);
  return true;
}

}  // namespace

void start_decode_thread() {
  decoder::pcm_output.write_pcm_block = &write_pcm_block;
  decoder::pcm_output.yield_each_slot = true;
  engine_state.playback.frame_index.store(0);
  engine_state.playback.decode_thread = std::thread([] { DecodeThread().run(); });
}

int write_pcm_block() {
  PlaybackResources& playback = engine_state.playback;
  int32_t bytes = decoder::pcm_output.output_channels == 2 ? 2304 : 1152;
  if (!playback.pcm_pipe->write(decoder::pcm_output.pcm_buffer, bytes)) return 0;
  playback.bytes_written.fetch_add(bytes);
  return bytes;
}

int skip_forward_frames(decoder::FrameHeader& header, int count) {
  decoder::FrameHeader copy = header;
  for (int skipped = 0; skipped < count; ++skipped) {
    int side = side_length(copy);
    int code = decoder::skip_file_bytes(side);
    if (code == decoder::kOk) {
      decoder::append_main_data(decoder::true_frame_bytes(copy) + copy.padding_bit - side);
      code = decoder::find_frame_header(copy);
    }
    if (code != decoder::kOk) return code == decoder::kEndOfFile ? skipped : -1;
  }
  header = copy;
  return count;
}

int skip_back_frames(decoder::FrameHeader& header, int count) {
  decoder::FrameHeader copy = header;
  int stepped = 0;
  for (; stepped < count; ++stepped) {
    if (!step_back(decoder::true_frame_bytes(copy))) break;
    if (decoder::find_frame_header(copy) != decoder::kOk) return -1;
  }
  header = copy;
  // The reservoir holds the main data of later frames: refill it first.
  if (stepped > 0) {
    decoder::layer3.resync_pending = 1;
    decoder::layer3.resync_bytes = 0;
  }
  return stepped;
}

}  // namespace engine
