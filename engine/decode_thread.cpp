#include "engine/decode_thread.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "decoder/decoder.h"
#include "engine/audio_output.h"
#include "engine/decode_loop.h"
#include "engine/engine_state.h"
#include "engine/playback.h"
#include "engine/stream_map.h"
#include "engine/track_queue.h"
#include "platform/thread_name.h"

namespace engine {

namespace {

using namespace std::chrono_literals;

constexpr int kForwardFrames = 30;
constexpr int kBackFrames = 60;
// While paused the winds are twice as long.
constexpr int kPausedFactor = 2;
// A device refusing the volume is asked again after this pause.
constexpr auto kVolumeRetry = 5ms;
constexpr auto kDrainPoll = 100ms;
constexpr auto kEndPause = 10ms;
// Buffers still playing when the end of a file is drained with nothing
// queued after it: time enough (about a third of a second at 44.1 kHz
// stereo) to hand the device its last, partial buffer before it runs dry.
constexpr int32_t kLastBuffers = 4;
// A device that refuses the volume is asked this many times.
constexpr int kVolumeAttempts = 10;

void reapply_volume() {
  // A zero word is either silence already in force or no volume given
  // yet; applying it could only silence a host that never set one.
  uint32_t word = engine_state.volume_word.load();
  if (word == 0) return;
  for (int attempt = 0; attempt < kVolumeAttempts; ++attempt) {
    if (platform::wave_out_set_volume(platform::kWaveMapper, word) == platform::kMmNoError) return;
    std::this_thread::sleep_for(kVolumeRetry);
  }
}

// The playback's PCM goes into the pipe.
class PipeSink final : public decoder::PcmSink {
 public:
  void write(const decoder::PcmBlock& block) override { write_pcm_block(block); }
};

class DecodeThread {
 public:
  void run();

 private:
  void serve_requests();
  void move_to(int32_t frames_from_heard, int32_t absolute_frame);
  bool wait_for_next_file();
  bool drain_end_of_stream();
  void publish_frame_index();
  // Decoded samples before the signal in the file being decoded.
  static int64_t lead_trim() { return engine_state.stream.trim.first; }

  decoder::FrameHeader header_ = current_header();
  int32_t frame_index_ = 0;
  PipeSink pipe_;
};

void DecodeThread::publish_frame_index() { engine_state.playback.frame_index.store(frame_index_); }

void DecodeThread::run() {
  Transport& transport = engine_state.transport;
  for (;;) {
    if (!transport.running()) {
      transport.decoding_ended();
      return;
    }
    // A device lost ends the playback where it stands, as the end of
    // the stream would (the host is told through zarnel_device_lost).
    if (transport.device_lost() && transport.claim_stop()) {
      finish_playback();
      return;
    }
    serve_requests();
    if (!transport.running() || transport.device_lost()) continue;
    follow_heard_switch();
    if (take_frame(header_, frame_index_) != decoder::kOk) {
      // The stream has ended (or the file could not be read on): the file
      // queued next follows in the pipe without a break, else the
      // playback ends once everything has been heard.
      decoder::FrameHeader next{};
      if (wait_for_next_file() && switch_to_queued_file(next, frame_index_)) {
        header_ = next;
        frame_index_ = 0;
        publish_frame_index();
        continue;
      }
      if (drain_end_of_stream()) {
        // Everything written has been heard, the next file's start too;
        // the host learns of it before the stop begins.
        complete_switch();
        if (transport.claim_stop()) {
          finish_playback();
          return;
        }
      }
      continue;
    }
    // The host is told of the next file's frames once it is heard.
    if (engine_state.queue.switch_at.load() < 0) publish_header(header_);
    engine_state.playback.frame_rate = decoder::sample_rate(header_);
    decode_frame(engine_state.decoder, header_, frame_index_, pipe_);
    ++frame_index_;
    // positiondecode tells how far into the stream the playback has
    // decoded, so a wind moves it too.
    engine_state.decoded_frames.store(frame_index_);
    publish_frame_index();
  }
}

// Serves the wind and seek requests, and keeps serving them while paused,
// waiting for the next request, the resume or the stop in between.
void DecodeThread::serve_requests() {
  Transport& transport = engine_state.transport;
  for (;;) {
    // A move is made in the file being heard, even when the decoder has
    // already run into the next one (which stays queued).
    if (move_requested() && undo_unheard_switch(true, header_, frame_index_)) {
      rewind_stream();
      publish_frame_index();
    }
    // Read once: the wind's length and the wait below go by one answer.
    const bool on_pause = transport.paused();
    const int factor = on_pause ? kPausedFactor : 1;
    const int32_t seek_ms = transport.seek_request();
    if (seek_ms >= 0) {
      // The frame that holds that time. The request is cleared once served
      // (unless a newer one came meanwhile).
      const int64_t sample = int64_t{seek_ms} * decoder::sample_rate(header_) / 1000 + lead_trim();
      move_to(0, static_cast<int32_t>(sample / decoder::samples_per_frame(header_)));
      transport.seek_served(seek_ms);
    } else if (transport.forward_requested()) {
      move_to(kForwardFrames * factor, -1);
      transport.forward_served();
    } else if (transport.reverse_requested()) {
      move_to(-kBackFrames * factor, -1);
      transport.reverse_served();
    } else if (on_pause && transport.running()) {
      PlaybackResources& playback = engine_state.playback;
      std::unique_lock lock(playback.decoder_wake_mutex);
      playback.decoder_wake.wait(lock, [&transport] {
        return !transport.paused() || !transport.running() || transport.move_requested() ||
               transport.device_lost();
      });
    }
    if (!transport.paused() || !transport.running() || transport.device_lost()) return;
  }
}

// Pauses and empties the device, throws away the PCM of the old place,
// moves the decoder to `absolute_frame` or, when that is negative, by
// `frames_from_heard` from the frame being heard, puts the position there
// and lets the device go on.
void DecodeThread::move_to(int32_t frames_from_heard, int32_t absolute_frame) {
  PlaybackResources& playback = engine_state.playback;
  Transport& transport = engine_state.transport;
  platform::WaveOut& device = *playback.wave_out;
  const int32_t samples_per_frame = decoder::samples_per_frame(header_);
  int32_t heard_frame = frame_index_;
  // The pause decisions are taken under the transport lock so that a pause
  // or resume from the host cannot fall between reading the flag and
  // acting on the device.
  {
    std::lock_guard lock(playback.buffer_mutex);
    {
      std::lock_guard transport_lock(transport.mutex);
      if (!transport.paused()) device.pause();
    }
    // The decoder runs ahead of what is heard by what the pipe and the
    // buffers hold; the move discards all of that and counts from the
    // place being heard, so that a rewind always goes back.
    int64_t heard = transport.position_offset() + device.position_samples() + lead_trim();
    heard_frame = static_cast<int32_t>(std::min<int64_t>(heard / samples_per_frame, frame_index_));
    device.reset();
    playback.discard_until.store(playback.bytes_written.load());
    playback.stream_end.store(-1);
    for (int32_t i = 0; i < kOutputBufferCount; ++i) {
      if (i != playback.filling_buffer) playback.buffer_block->data[i].fill(0);
    }
  }
  const int32_t target = absolute_frame >= 0 ? absolute_frame : heard_frame + frames_from_heard;
  frame_index_ = jump_to_frame(target);
  // Positions count the samples heard, which start after the trimmed ones.
  const int64_t first_heard = int64_t{frame_index_} * samples_per_frame - lead_trim();
  transport.set_position_offset(static_cast<int32_t>(std::max<int64_t>(0, first_heard)));
  engine_state.decoded_frames.store(frame_index_);
  publish_frame_index();
  reapply_volume();
  std::lock_guard lock(transport.mutex);
  if (!transport.paused()) device.restart();
}

// At the end of the file: gives the host until the sound has nearly run
// out to queue the next file, so that the decoder running seconds ahead
// does not make it late. True when a file is queued; false once the
// device is down to its last buffers (the end is then drained as usual),
// or when a stop, a wind or a seek comes first.
bool DecodeThread::wait_for_next_file() {
  PlaybackResources& playback = engine_state.playback;
  auto running_out = [&playback] {
    const int64_t in_pipe =
        playback.bytes_written.load() - playback.bytes_queued.load() - playback.bytes_dropped.load();
    return in_pipe < kOutputBufferBytes && kOutputBufferCount - playback.free_buffers.load() <= kLastBuffers;
  };
  for (;;) {
    if (next_file_queued()) return true;
    if (running_out() || playback_interrupted()) return false;
    {
      // Woken by every buffer the device gives back.
      std::unique_lock lock(playback.output_wake_mutex);
      playback.output_wake.wait_for(lock, kDrainPoll);
    }
    // A lost device gives no buffer back: it is looked at on every round.
    device_lost();
  }
}

// Pads the pipe with silence to a whole buffer, so that the last partial
// buffer of the stream reaches the device (which plays it at its real
// length), then waits until everything written has been played. False
// when a stop, a wind or a seek comes first.
bool DecodeThread::drain_end_of_stream() {
  PlaybackResources& playback = engine_state.playback;
  static constexpr std::array<uint8_t, kOutputBufferBytes> kSilence{};
  // Buffer loads start at the last discard point (or the stream's start).
  int64_t tail = (playback.bytes_written.load() - playback.discard_until.load()) % kOutputBufferBytes;
  playback.stream_end.store(playback.bytes_written.load());
  if (tail != 0) {
    int32_t padding = kOutputBufferBytes - static_cast<int32_t>(tail);
    int32_t written = playback.pcm_pipe->write(kSilence.data(), padding, move_requested);
    playback.bytes_written.fetch_add(written);
    if (written < padding) return false;
  }
  // bytes_queued first: a submission counts it after taking its buffer.
  auto heard = [&playback] {
    int64_t queued = playback.bytes_queued.load();
    return queued + playback.bytes_dropped.load() == playback.bytes_written.load() &&
           playback.free_buffers.load() == kOutputBufferCount;
  };
  for (;;) {
    {
      // Woken by every completion, a stop, a wind or a seek.
      std::unique_lock lock(playback.output_wake_mutex);
      if (heard() || playback_interrupted()) break;
      playback.output_wake.wait_for(lock, kDrainPoll);
    }
    // The device is looked at on every round (outside the lock, as a lost
    // device wakes this wait): with the pipe empty the output thread waits
    // on the pipe, not on the device.
    device_lost();
  }
  if (playback_interrupted()) return false;
  // Kept after everything is heard: the jukebox's sequencing, which polls
  // the status, misses a start without it (its damaged-tracks case).
  std::this_thread::sleep_for(kEndPause);
  return true;
}

}  // namespace

bool move_requested() { return engine_state.transport.move_requested(); }

bool playback_interrupted() {
  const Transport& transport = engine_state.transport;
  return !transport.running() || transport.move_requested() || transport.device_lost();
}

void start_decode_thread() {
  PlaybackResources& playback = engine_state.playback;
  const platform::WaveFormat& format = playback.wave_out->format();
  playback.pcm_adapter.reset(static_cast<int32_t>(format.samples_per_sec), format.channels);
  engine_state.playback.frame_index.store(0);
  engine_state.playback.decode_thread = std::thread([] {
    platform::name_this_thread("zarnel-decode");
    DecodeThread().run();
  });
}

int write_pcm_block(const decoder::PcmBlock& block) {
  // The PCM of a place about to be left is not wanted: a wind or seek
  // also wakes a write that waits on a full pipe (while paused, say).
  if (move_requested()) return 0;
  PlaybackResources& playback = engine_state.playback;
  // Only the encoded signal is played: the encoder's and the decoder's
  // silence around it would break the join with the next file.
  const decoder::KeptSamples kept =
      decoder::kept_samples(engine_state.stream.trim, block.start, block.frames);
  if (kept.to == kept.from) return 0;
  const int32_t frames = kept.to - kept.from;
  const int16_t* levelled =
      playback.gain_stage.apply(block.samples + kept.from * block.channels, frames * block.channels,
                                chosen_factor(loudness_mode(), engine_state.stream.loudness));
  int32_t bytes = 0;
  const int16_t* pcm =
      playback.pcm_adapter.adapt(levelled, frames, block.channels, playback.frame_rate, bytes);
  int32_t written = playback.pcm_pipe->write(pcm, bytes, move_requested);
  playback.bytes_written.fetch_add(written);
  return written;
}

}  // namespace engine
