#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pulse_library.h"
#include "platform/sdl_library.h"

#include "platform/wave_out.h"
#include "platform/wave_out_sink.h"

namespace platform {

namespace {

constexpr char kCapturePrefix[] = "capture:";

// ZARNEL_AUDIO_SPEED: a multiple of real time, 0 for as fast as possible;
// anything unreadable or negative counts as real time.
double audio_speed() {
  const char* text = std::getenv("ZARNEL_AUDIO_SPEED");
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  double speed = std::strtod(text, &end);
  return (*end == '\0' && speed >= 0.0) ? speed : 1.0;
}

// The silent device where no sound system is installed at all: the host
// plays on, without sound, as it would on a machine without a sound card.
// Said once on standard error.
std::unique_ptr<WaveSink> silent_sink() {
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) {
    std::fprintf(stderr, "%s: no sound system is installed; playing silently\n",
                 program_invocation_short_name);
  }
  return make_paced_sink("", audio_speed());
}

// The backends to try in turn: with ZARNEL_AUDIO unset, the sound server,
// then SDL2 (ALSA-only machines), then, only where neither library exists,
// the silent device. A backend that is installed but cannot open now (a
// sound server away for a moment) refuses the device, so that the host can
// wait for it and try again; each open asks afresh. Made one at a time, so
// that SDL2 is not loaded where the sound server plays.
std::unique_ptr<WaveSink> candidate_sink(const std::string& name, int turn) {
  if (name.empty()) {
    switch (turn) {
      case 0: return make_pulse_sink();
      case 1: return make_sdl_sink();
      case 2: return pulse_library() == nullptr && sdl_library() == nullptr ? silent_sink() : nullptr;
      default: return nullptr;
    }
  }
  if (turn != 0) return nullptr;
  if (name == "pulse") return make_pulse_sink();
  if (name == "sdl") return make_sdl_sink();
  if (name == "null") return make_paced_sink("", audio_speed());
  if (name.rfind(kCapturePrefix, 0) == 0 && name.size() > sizeof kCapturePrefix - 1) {
    return make_paced_sink(name.substr(sizeof kCapturePrefix - 1), audio_speed());
  }
  return nullptr;
}

// The loudest level the engine sets (255 × 256): from there up a channel
// plays its PCM as it is, so that full volume is bit-transparent.
constexpr int32_t kFullLevel = 0xFF00;

// Scales 16-bit samples by the mapper's per-channel levels (level / 0xFFFF,
// truncated toward zero); a channel at full level is left exactly as it is.
void apply_volume(uint8_t* bytes, size_t count, uint16_t channels, uint32_t volume_word) {
  const int32_t levels[2] = {static_cast<int32_t>(volume_word & 0xFFFF),
                             static_cast<int32_t>(volume_word >> 16)};
  const bool full[2] = {levels[0] >= kFullLevel, levels[1] >= kFullLevel};
  if (full[0] && (full[1] || channels == 1)) return;
  size_t samples = count / 2;
  for (size_t i = 0; i < samples; ++i) {
    const size_t channel = channels == 2 ? i % 2 : 0;
    if (full[channel]) continue;
    int16_t sample;
    std::memcpy(&sample, bytes + 2 * i, 2);
    sample = static_cast<int16_t>(sample * levels[channel] / 0xFFFF);
    std::memcpy(bytes + 2 * i, &sample, 2);
  }
}

}  // namespace

WaveFormat pcm16_format(uint32_t rate, uint16_t channels) {
  WaveFormat format;
  format.format_tag = kWaveFormatPcm;
  format.channels = channels;
  format.samples_per_sec = rate;
  format.bits_per_sample = 16;
  format.block_align = static_cast<uint16_t>(channels * 2);
  format.avg_bytes_per_sec = rate * channels * 2;
  return format;
}

WaveOut::WaveOut(const WaveFormat& format, WaveCallback callback) : format_(format), callback_(callback) {}

std::unique_ptr<WaveOut> WaveOut::open(const WaveFormat& format, WaveCallback callback, int32_t& result) {
  if (format.format_tag != kWaveFormatPcm || format.bits_per_sample != 16 ||
      (format.channels != 1 && format.channels != 2) || format.samples_per_sec == 0 ||
      format.block_align != format.channels * 2) {
    result = kWaveBadFormat;
    return nullptr;
  }
  std::unique_ptr<WaveOut> device(new WaveOut(format, callback));
  const char* choice = std::getenv("ZARNEL_AUDIO");
  const std::string name = choice ? choice : "";
  bool started = false;
  for (int turn = 0; turn < 3 && !started; ++turn) {
    std::unique_ptr<WaveSink> sink = candidate_sink(name, turn);
    if (!sink) continue;
    // In place before the backend starts its threads, which pull through
    // it; taken back under the lock, as position reads ask for it.
    {
      std::lock_guard lock(device->queue_mutex_);
      device->sink_ = std::move(sink);
    }
    started = device->sink_->start(*device);
    if (!started) {
      std::lock_guard lock(device->queue_mutex_);
      sink = std::move(device->sink_);
    }
  }
  if (!started) {
    wave_out_note_answer(false);
    result = kMmBadDeviceId;
    return nullptr;
  }
  // A backend that connects after this (a sound server) tells once it has.
  if (device->sink_->wait_ready(std::chrono::milliseconds(0))) wave_out_note_answer(true);
  if (callback) callback(WaveMessage::Open, nullptr);
  result = kMmNoError;
  return device;
}

WaveOut::~WaveOut() {
  if (!sink_) return;
  reset();
  close();
}

int32_t WaveOut::prepare(WaveHeader& header) {
  if (header.data == nullptr) return kMmError;
  std::lock_guard lock(queue_mutex_);
  header.flags |= kHeaderPrepared;
  return kMmNoError;
}

int32_t WaveOut::unprepare(WaveHeader& header) {
  std::lock_guard lock(queue_mutex_);
  if (header.flags & kHeaderInQueue) return kWaveStillPlaying;
  header.flags &= ~kHeaderPrepared;
  return kMmNoError;
}

int32_t WaveOut::write(WaveHeader& header) {
  {
    std::lock_guard lock(queue_mutex_);
    if (closed_) return kMmInvalidHandle;
    if (!(header.flags & kHeaderPrepared)) return kWaveUnprepared;
    if (header.flags & kHeaderInQueue) return kWaveStillPlaying;
    header.flags = (header.flags & ~kHeaderDone) | kHeaderInQueue;
    queue_.push_back(&header);
  }
  playable_.notify_all();
  return kMmNoError;
}

int32_t WaveOut::pause() {
  std::lock_guard lock(queue_mutex_);
  if (paused_) return kMmNoError;
  paused_ = true;
  if (sink_) take_back(sink_->pause_output());
  return kMmNoError;
}

// Puts the last `frames` frames pulled back at the head of the queue, as
// not played: their buffers leave the sounding list (or the front buffer
// its offset) and the played count goes back by as much.
void WaveOut::take_back(int64_t frames) {
  int64_t bytes = std::min(frames, played_frames_) * format_.block_align;
  played_frames_ -= bytes / format_.block_align;
  const int64_t from_front = std::min<int64_t>(bytes, front_offset_);
  front_offset_ -= static_cast<uint32_t>(from_front);
  bytes -= from_front;
  while (bytes > 0 && !sounding_.empty()) {
    WaveHeader* header = sounding_.back().header;
    sounding_.pop_back();
    const int64_t piece = std::min<int64_t>(bytes, header->length);
    queue_.push_front(header);
    front_offset_ = static_cast<uint32_t>(header->length - piece);
    bytes -= piece;
  }
}

int32_t WaveOut::restart() {
  {
    std::lock_guard lock(queue_mutex_);
    if (paused_ && sink_) sink_->restart_output();
    paused_ = false;
  }
  playable_.notify_all();
  return kMmNoError;
}

int32_t WaveOut::reset() {
  std::unique_lock lock(queue_mutex_);
  if (sink_) sink_->discard_output();
  std::deque<WaveHeader*> done;
  for (const Sounding& sounding : sounding_) done.push_back(sounding.header);
  sounding_.clear();
  done.insert(done.end(), queue_.begin(), queue_.end());
  queue_.clear();
  front_offset_ = 0;
  played_frames_ = 0;
  notify_done(done, lock);
  return kMmNoError;
}

int64_t WaveOut::position_samples() const {
  std::lock_guard lock(queue_mutex_);
  const int64_t unheard = sink_ ? sink_->unheard_frames() : 0;
  return std::max<int64_t>(0, played_frames_ - unheard);
}

int32_t WaveOut::close() {
  {
    std::lock_guard lock(queue_mutex_);
    if (!sink_) return kMmInvalidHandle;
    if (!queue_.empty() || !sounding_.empty()) return kWaveStillPlaying;
    closed_ = true;
  }
  playable_.notify_all();
  sink_->stop();
  // Taken out under the lock: position_samples() asks the sink from other
  // threads. Destroyed outside it, as a stop may wait for the backend.
  std::unique_ptr<WaveSink> stopped;
  {
    std::lock_guard lock(queue_mutex_);
    stopped = std::move(sink_);
  }
  stopped.reset();
  if (callback_) callback_(WaveMessage::Close, nullptr);
  return kMmNoError;
}

size_t WaveOut::pull(uint8_t* out, size_t bytes) {
  std::unique_lock lock(queue_mutex_);
  size_t filled = 0;
  if (!paused_ && !closed_) {
    const uint32_t volume = wave_out_mapper_volume();
    while (filled < bytes && !queue_.empty()) {
      WaveHeader* front = queue_.front();
      size_t piece = std::min<size_t>(bytes - filled, front->length - front_offset_);
      std::memcpy(out + filled, front->data + front_offset_, piece);
      apply_volume(out + filled, piece, format_.channels, volume);
      filled += piece;
      front_offset_ += static_cast<uint32_t>(piece);
      played_frames_ += static_cast<int64_t>(piece / format_.block_align);
      if (front_offset_ >= front->length) {
        queue_.pop_front();
        front_offset_ = 0;
        sounding_.push_back({front, played_frames_});
      }
    }
  }
  // A buffer is done once the backend has played it out, not when it has
  // been copied: the end of a stream must not close the device on PCM
  // still on its way.
  std::deque<WaveHeader*> done;
  sink_->took_frames(static_cast<int64_t>(filled / format_.block_align));
  const int64_t heard = played_frames_ - sink_->unheard_frames();
  while (!sounding_.empty() && sounding_.front().end_frame <= heard) {
    done.push_back(sounding_.front().header);
    sounding_.pop_front();
  }
  notify_done(done, lock);
  return filled;
}

bool WaveOut::lost() const {
  bool lost = false;
  {
    std::lock_guard lock(queue_mutex_);
    lost = sink_ && sink_->lost();
  }
  if (lost) wave_out_note_answer(false);
  return lost;
}

bool WaveOut::wait_ready(std::chrono::milliseconds bound) { return sink_ && sink_->wait_ready(bound); }

bool WaveOut::wait_playable() {
  std::unique_lock lock(queue_mutex_);
  playable_.wait(lock, [this] { return closed_ || (!paused_ && !queue_.empty()); });
  return !closed_;
}

bool WaveOut::wait_playable(std::chrono::milliseconds patience) {
  std::unique_lock lock(queue_mutex_);
  return playable_.wait_for(lock, patience, [this] { return !paused_ && !queue_.empty(); }) && !closed_;
}

void WaveOut::notify_done(std::deque<WaveHeader*>& done, std::unique_lock<std::mutex>& queue_lock) {
  for (WaveHeader* header : done) {
    header->flags = (header->flags & ~kHeaderInQueue) | kHeaderDone;
  }
  std::lock_guard notices(notice_mutex_);
  queue_lock.unlock();
  if (callback_ == nullptr) return;
  for (WaveHeader* header : done) callback_(WaveMessage::Done, header);
}

}  // namespace platform
