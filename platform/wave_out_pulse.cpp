// The desktop's sound server through libpulse's asynchronous API: one
// connection and one playback stream per open device, served by libpulse's
// own thread, and a feeding thread that moves the queued buffers into the
// stream whenever the server asks for more.
//
// The server holds several hundred milliseconds of sound and asks for a
// fresh quarter of it at a time, so that the feeder and the server wake a
// few times a second; a pause corks the stream and a reset flushes it, so
// that both fall silent at once rather than after what the server holds.
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pulse_library.h"
#include "platform/thread_name.h"
#include "platform/wave_out_sink.h"

namespace platform {

namespace {

using namespace std::chrono_literals;

// What the server holds: enough to ride out a busy machine, and what a
// volume change waits behind.
constexpr int kTargetMilliseconds = 400;
// The server asks again once this much has been played.
constexpr int kRequestMilliseconds = 100;
// Silence ahead of the first buffer (see open_stream).
constexpr int kLeadMilliseconds = 20;
// With nothing queued the feeder still looks this often at what has been
// heard, so that the last buffers of a stream are reported.
constexpr auto kIdleLook = 50ms;
// A server that is not there says so at once, and the next backend is
// tried; the host's thread waits no longer than this for that answer. A
// server that answers slowly, or accepts the connection and never answers
// (a hung one), is waited for on the feeding thread, for at most
// kConnectBound, after which the device counts as lost.
constexpr auto kFirstAnswer = 50ms;
constexpr auto kConnectBound = 3s;
// A server that takes longer than this to cork or flush the stream is
// taken as gone.
constexpr auto kOperationBound = 1s;

// Holds libpulse's thread loop lock: every libpulse call outside its own
// callbacks is made under it.
class LoopLock {
 public:
  LoopLock(const PulseLibrary& pulse, pa_threaded_mainloop* loop) : pulse_(pulse), loop_(loop) {
    pulse_.threaded_mainloop_lock(loop_);
  }
  ~LoopLock() { pulse_.threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  const PulseLibrary& pulse_;
  pa_threaded_mainloop* loop_;
};

class PulseSink final : public WaveSink {
 public:
  ~PulseSink() override { stop(); }

  bool start(WaveOut& device) override {
    pulse_ = pulse_library();
    if (pulse_ == nullptr) return false;
    device_ = &device;
    const WaveFormat& format = device.format();
    block_align_ = format.block_align;
    rate_ = format.samples_per_sec;
    {
      std::lock_guard released(release_mutex_);
      loop_ = pulse_->threaded_mainloop_new();
    }
    if (loop_ == nullptr) return false;
    if (!begin_connect()) {
      release();
      return false;
    }
    feeder_ = std::thread([this] { feed(); });
    return true;
  }

  bool wait_ready(std::chrono::milliseconds bound) override {
    LoopLock lock(*pulse_, loop_);
    wait_until([this] { return ready_ || failed_.load() || stopping_; },
               std::chrono::steady_clock::now() + bound);
    return ready_ && !failed_.load();
  }

  void stop() override {
    if (loop_ == nullptr) return;
    {
      LoopLock lock(*pulse_, loop_);
      stopping_ = true;
      pulse_->threaded_mainloop_signal(loop_, 0);
    }
    if (feeder_.joinable()) feeder_.join();
    release();
  }

  int64_t unheard_frames() const override {
    // A position may be read while the device closes.
    std::lock_guard released(release_mutex_);
    if (failed_.load() || loop_ == nullptr) return last_unheard_.load();
    LoopLock lock(*pulse_, loop_);
    int64_t unheard = in_hand_.load() + written_frames_;
    pa_usec_t latency = 0;
    int negative = 0;
    // Until the server has sent its first timing report nothing has been
    // heard; afterwards what the stream holds and the sink has yet to play
    // is the latency, as libpulse extrapolates it from those reports.
    // A stream that has run dry has played all it was given (its latency
    // stands still at the sink's then).
    if (stream_ == nullptr) {
      return 0;
    } else if (ran_dry() || drained_frames_ == written_frames_) {
      unheard = in_hand_.load();
    } else if (pulse_->stream_get_latency(stream_, &latency, &negative) == 0) {
      const int64_t held = negative ? 0 : static_cast<int64_t>(latency) * rate_ / 1'000'000;
      unheard = in_hand_.load() + std::min(held, written_frames_);
    }
    last_unheard_.store(unheard);
    return unheard;
  }

  void took_frames(int64_t frames) override {
    in_hand_.store(frames);
    taken_generation_ = generation_.load();
  }

  // Corks and empties the stream, so that the sound stops at once, and
  // answers what of it was not heard: the device plays that again after
  // the restart, from the exact frame where the sound stopped.
  int64_t pause_output() override {
    corked_.store(true);
    generation_.fetch_add(1);
    const int64_t in_hand = in_hand_.exchange(0);
    if (failed_.load()) return 0;
    LoopLock lock(*pulse_, loop_);
    if (!ready_) return in_hand;
    // Once corked the server has taken back from its sink what it could,
    // and what it has read from the stream is what was heard.
    finish(pulse_->stream_cork(stream_, 1, &PulseSink::operation_done, this));
    finish(pulse_->stream_update_timing_info(stream_, &PulseSink::operation_done, this));
    int64_t held = written_frames_;
    const pa_timing_info* timing = pulse_->stream_get_timing_info(stream_);
    if (timing != nullptr && !timing->write_index_corrupt && !timing->read_index_corrupt) {
      held =
          std::clamp<int64_t>((timing->write_index - timing->read_index) / block_align_, 0, written_frames_);
    }
    finish(pulse_->stream_flush(stream_, &PulseSink::operation_done, this));
    written_frames_ = 0;
    ran_dry_ = false;
    drained_frames_ = -1;
    return in_hand + held;
  }

  void restart_output() override {
    corked_.store(false);
    if (failed_.load()) return;
    LoopLock lock(*pulse_, loop_);
    if (!ready_) return;
    write_lead();
    release_operation(pulse_->stream_cork(stream_, 0, nullptr, nullptr));
  }

  void discard_output() override {
    generation_.fetch_add(1);
    in_hand_.store(0);
    if (failed_.load()) return;
    LoopLock lock(*pulse_, loop_);
    if (!ready_) return;
    written_frames_ = 0;
    ran_dry_ = false;
    drained_frames_ = -1;
    release_operation(pulse_->stream_flush(stream_, nullptr, nullptr));
  }

  bool lost() const override { return failed_.load(); }

 private:
  // Asks for the connection and waits a moment for the server's first
  // answer: false when it refuses (or none runs), true when it accepted or
  // has not answered yet (the feeder waits for it).
  bool begin_connect() {
    properties_ = pulse_->proplist_new();
    // The desktop's mixer lists the stream under the program's name and
    // icon (the desktop entry names the icon after the program), and
    // policies that treat music apart from other sound see its role.
    pulse_->proplist_sets(properties_, PA_PROP_APPLICATION_NAME, program_invocation_short_name);
    pulse_->proplist_sets(properties_, PA_PROP_APPLICATION_ICON_NAME, program_invocation_short_name);
    pulse_->proplist_sets(properties_, PA_PROP_MEDIA_ROLE, "music");
    LoopLock lock(*pulse_, loop_);
    context_ = pulse_->context_new_with_proplist(pulse_->threaded_mainloop_get_api(loop_),
                                                 program_invocation_short_name, properties_);
    if (context_ == nullptr) return false;
    pulse_->context_set_state_callback(context_, &PulseSink::context_changed, this);
    // No server started on our behalf: where none runs the next backend
    // is tried.
    if (pulse_->context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) != 0 ||
        pulse_->threaded_mainloop_start(loop_) != 0) {
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    connect_deadline_ = now + kConnectBound;
    wait_until([this] { return context_settled(); }, now + kFirstAnswer);
    return PA_CONTEXT_IS_GOOD(pulse_->context_get_state(context_));
  }

  // Called with the lock held: the context is ready or has failed.
  bool context_settled() const {
    const pa_context_state_t state = pulse_->context_get_state(context_);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  }

  // On the feeding thread: waits (bounded) for the connection and opens the
  // stream. False when the server refused, did not answer in time, or the
  // device is being stopped.
  bool finish_connect() {
    LoopLock lock(*pulse_, loop_);
    wait_until([this] { return stopping_ || context_settled(); }, connect_deadline_);
    if (!stopping_ && pulse_->context_get_state(context_) == PA_CONTEXT_READY && open_stream()) {
      ready_ = true;
    } else if (!stopping_) {
      failed_.store(true);
    }
    if (!stopping_) wave_out_note_answer(ready_);
    // Whoever waits for the device (a probe) looks again.
    pulse_->threaded_mainloop_signal(loop_, 0);
    return ready_;
  }

  // Called with the lock held, on the feeding thread.
  bool open_stream() {
    const WaveFormat& format = device_->format();
    // The PCM exactly as the engine writes it, so the server converts nothing.
    const pa_sample_spec sample_format{PA_SAMPLE_S16LE, format.samples_per_sec,
                                       static_cast<uint8_t>(format.channels)};
    const MediaName name = wave_out_media_name();
    named_generation_ = name.generation;
    pa_proplist* properties = pulse_->proplist_copy(properties_);
    set_media_properties(properties, name);
    stream_ = pulse_->stream_new_with_proplist(context_, stream_name(name).c_str(), &sample_format, nullptr,
                                               properties);
    pulse_->proplist_free(properties);
    if (stream_ == nullptr) return false;
    pulse_->stream_set_state_callback(stream_, &PulseSink::stream_changed, this);
    pulse_->stream_set_write_callback(stream_, &PulseSink::space_offered, this);
    pulse_->stream_set_underflow_callback(stream_, &PulseSink::underflowed, this);
    const uint32_t bytes_per_ms = format.avg_bytes_per_sec / 1000;
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = bytes_per_ms * kTargetMilliseconds / block_align_ * block_align_;
    attributes.minreq = bytes_per_ms * kRequestMilliseconds / block_align_ * block_align_;
    // Playback starts as soon as a request's worth is there (and at the end
    // of a stream the feeder starts whatever is left).
    attributes.prebuf = attributes.minreq;
    attributes.fragsize = static_cast<uint32_t>(-1);
    buffer_.resize(attributes.tlength);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
    if (pulse_->stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) != 0)
      return false;
    wait_until(
        [this] {
          const pa_stream_state_t state = pulse_->stream_get_state(stream_);
          return stopping_ || state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        connect_deadline_);
    if (pulse_->stream_get_state(stream_) != PA_STREAM_READY) return false;
    // A stream joining a running sink (opened, or uncorked) makes the
    // server redo the sink's latest few milliseconds with it, and what of
    // those has already gone out (to a monitor, say) misses the stream's
    // start: the stream starts with a moment of silence, which the latency
    // accounts for.
    lead_.resize(bytes_per_ms * kLeadMilliseconds / block_align_ * block_align_);
    write_lead();
    return true;
  }

  // The stream's name in the desktop's mixer: the track, "Artist - Title"
  // where both are known; "Music" until a host names it.
  static std::string stream_name(const MediaName& name) {
    if (name.title.empty()) return "Music";
    return name.artist.empty() ? name.title : name.artist + " - " + name.title;
  }

  void set_media_properties(pa_proplist* properties, const MediaName& name) const {
    pulse_->proplist_sets(properties, PA_PROP_MEDIA_NAME, stream_name(name).c_str());
    if (!name.title.empty()) pulse_->proplist_sets(properties, PA_PROP_MEDIA_TITLE, name.title.c_str());
    if (!name.artist.empty()) pulse_->proplist_sets(properties, PA_PROP_MEDIA_ARTIST, name.artist.c_str());
  }

  // Called with the lock held, once the stream is ready: a name the host
  // has given since the stream opened (the next track) goes to the server.
  void follow_media_name() {
    if (wave_out_media_name_generation() == named_generation_) return;
    const MediaName name = wave_out_media_name();
    named_generation_ = name.generation;
    release_operation(pulse_->stream_set_name(stream_, stream_name(name).c_str(), nullptr, nullptr));
    pa_proplist* properties = pulse_->proplist_new();
    set_media_properties(properties, name);
    release_operation(
        pulse_->stream_proplist_update(stream_, PA_UPDATE_REPLACE, properties, nullptr, nullptr));
    pulse_->proplist_free(properties);
  }

  // Waits on the loop, with the lock held, until `done()` or `deadline`: a
  // timer on the loop wakes the wait then. True when done.
  template <typename Done>
  bool wait_until(Done done, std::chrono::steady_clock::time_point deadline) {
    if (done()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    timeval when{};
    gettimeofday(&when, nullptr);
    const int64_t microseconds = int64_t{when.tv_usec} + left.count();
    when.tv_sec += static_cast<time_t>(microseconds / 1'000'000);
    when.tv_usec = static_cast<suseconds_t>(microseconds % 1'000'000);
    Alarm alarm{this};
    pa_mainloop_api* api = pulse_->threaded_mainloop_get_api(loop_);
    pa_time_event* event = api->time_new(api, &when, &PulseSink::alarm_rang, &alarm);
    while (!done() && !alarm.rang) pulse_->threaded_mainloop_wait(loop_);
    if (event != nullptr) api->time_free(event);
    return done();
  }

  struct Alarm {
    PulseSink* sink;
    bool rang = false;
  };
  static void alarm_rang(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const timeval* /*when*/,
                         void* userdata) {
    auto* alarm = static_cast<Alarm*>(userdata);
    alarm->rang = true;
    alarm->sink->pulse_->threaded_mainloop_signal(alarm->sink->loop_, 0);
  }

  // Called with the lock held.
  void write_lead() {
    pulse_->stream_write(stream_, lead_.data(), lead_.size(), nullptr, 0, PA_SEEK_RELATIVE);
  }

  // Waits, with the lock held, until the server has carried out an
  // operation (or the connection is gone).
  void finish(pa_operation* operation) {
    if (operation == nullptr) return;
    // A server found gone is not waited for again.
    const bool answered =
        !failed_.load() &&
        wait_until(
            [this, operation] { return pulse_->operation_get_state(operation) != PA_OPERATION_RUNNING; },
            std::chrono::steady_clock::now() + kOperationBound);
    // A server that no longer answers is as good as gone.
    if (!answered) failed_.store(true);
    pulse_->operation_unref(operation);
  }

  // Called with the lock held.
  bool usable() const {
    return PA_CONTEXT_IS_GOOD(pulse_->context_get_state(context_)) &&
           PA_STREAM_IS_GOOD(pulse_->stream_get_state(stream_));
  }

  void release_operation(pa_operation* operation) const {
    if (operation != nullptr) pulse_->operation_unref(operation);
  }

  // The feeding thread: waits for buffers, then for the server's request,
  // and writes what it asks for. Ends at stop() or when the server is
  // lost (a lost device is reported through lost(), and the engine ends
  // the playback).
  void feed() {
    name_this_thread("zarnel-pulse");
    if (!finish_connect()) return;
    bool started = false;  // the stream plays what was written since the queue last ran dry
    for (;;) {
      const bool playable = device_->wait_playable(kIdleLook);
      size_t wanted = 0;
      {
        LoopLock lock(*pulse_, loop_);
        while (!stopping_ && usable() && playable && (wanted = pulse_->stream_writable_size(stream_)) == 0) {
          pulse_->threaded_mainloop_wait(loop_);
        }
        if (stopping_) return;
        if (!usable() || wanted == static_cast<size_t>(-1)) {
          failed_.store(true);
          return;
        }
        follow_media_name();
        if (!playable && started && !corked_.load()) {
          // The queue has run dry (the end of a stream, or a decoder that
          // fell behind): what the server holds plays out now even when it
          // is less than it waits for before it starts. A server that plays
          // only whole periods (PipeWire's) keeps the last part of one back
          // until it is asked to drain, and then says when all is heard.
          release_operation(pulse_->stream_trigger(stream_, nullptr, nullptr));
          drain_frames_ = written_frames_;
          drain_generation_ = generation_.load();
          release_operation(pulse_->stream_drain(stream_, &PulseSink::drained, this));
          started = false;
        }
      }
      // Taken without the lock: the device's lock is taken before this
      // one where both are held (a position read).
      const size_t bytes = device_->pull(buffer_.data(), std::min(wanted, buffer_.size()));
      if (bytes == 0) continue;
      LoopLock lock(*pulse_, loop_);
      // A reset since the pull has already returned these buffers.
      if (taken_generation_ == generation_.load() && usable()) {
        pulse_->stream_write(stream_, buffer_.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
        written_frames_ += static_cast<int64_t>(bytes / block_align_);
        ran_dry_ = false;
        started = true;
      }
      in_hand_.store(0);
    }
  }

  void release() {
    std::lock_guard released(release_mutex_);
    if (loop_ == nullptr) return;
    pulse_->threaded_mainloop_stop(loop_);
    if (stream_ != nullptr) {
      pulse_->stream_disconnect(stream_);
      pulse_->stream_unref(stream_);
      stream_ = nullptr;
    }
    if (context_ != nullptr) {
      pulse_->context_disconnect(context_);
      pulse_->context_unref(context_);
      context_ = nullptr;
    }
    pulse_->threaded_mainloop_free(loop_);
    loop_ = nullptr;
    if (properties_ != nullptr) {
      pulse_->proplist_free(properties_);
      properties_ = nullptr;
    }
  }

  // libpulse's callbacks, on its thread with the lock held: each wakes
  // whoever waits on the loop, and a failure marks the device lost.
  static void context_changed(pa_context* context, void* userdata) {
    auto* sink = static_cast<PulseSink*>(userdata);
    if (!PA_CONTEXT_IS_GOOD(sink->pulse_->context_get_state(context))) sink->failed_.store(true);
    sink->pulse_->threaded_mainloop_signal(sink->loop_, 0);
  }
  static void stream_changed(pa_stream* stream, void* userdata) {
    auto* sink = static_cast<PulseSink*>(userdata);
    if (!PA_STREAM_IS_GOOD(sink->pulse_->stream_get_state(stream))) sink->failed_.store(true);
    sink->pulse_->threaded_mainloop_signal(sink->loop_, 0);
  }
  static void operation_done(pa_stream* /*stream*/, int /*success*/, void* userdata) {
    auto* sink = static_cast<PulseSink*>(userdata);
    sink->pulse_->threaded_mainloop_signal(sink->loop_, 0);
  }
  // Everything written when the drain was asked for has been heard
  // (unless a reset or a pause has emptied the stream since).
  static void drained(pa_stream* /*stream*/, int success, void* userdata) {
    auto* sink = static_cast<PulseSink*>(userdata);
    if (success && sink->drain_generation_ == sink->generation_.load())
      sink->drained_frames_ = sink->drain_frames_;
    sink->pulse_->threaded_mainloop_signal(sink->loop_, 0);
  }
  static void underflowed(pa_stream* /*stream*/, void* userdata) {
    static_cast<PulseSink*>(userdata)->ran_dry_ = true;
  }

  // Called with the lock held: whether the stream ran dry after the last
  // write. The notice comes late, and a write may have come in between:
  // the server names the place in the stream where it ran dry, which is
  // the end of what had been written then.
  bool ran_dry() const {
    if (!ran_dry_) return false;
    const pa_timing_info* timing = pulse_->stream_get_timing_info(stream_);
    const int64_t dry_at = pulse_->stream_get_underflow_index(stream_);
    return timing != nullptr && !timing->write_index_corrupt && dry_at >= timing->write_index;
  }
  static void space_offered(pa_stream* /*stream*/, size_t /*bytes*/, void* userdata) {
    auto* sink = static_cast<PulseSink*>(userdata);
    sink->pulse_->threaded_mainloop_signal(sink->loop_, 0);
  }

  const PulseLibrary* pulse_ = nullptr;
  WaveOut* device_ = nullptr;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_proplist* properties_ = nullptr;  // the program's, for the stream too
  std::chrono::steady_clock::time_point connect_deadline_;
  // The stream is ready for PCM; under the loop lock.
  bool ready_ = false;
  uint64_t named_generation_ = 0;  // the media name the stream carries; feeder's
  uint32_t block_align_ = 4;
  int64_t rate_ = 44100;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> lead_;  // silence
  std::thread feeder_;
  bool stopping_ = false;  // under the loop lock
  // Frames written into the stream since the device opened or was reset;
  // under the loop lock.
  int64_t written_frames_ = 0;
  // Set when the server has played everything written; under the loop
  // lock.
  bool ran_dry_ = false;
  // Frames written when the last drain was asked for, and in which
  // generation; the frames the server has said were all heard (-1: none
  // since the last reset or pause). Under the loop lock.
  int64_t drain_frames_ = 0;
  uint64_t drain_generation_ = 0;
  int64_t drained_frames_ = -1;
  // Frames pulled from the device and not yet written into the stream.
  std::atomic<int64_t> in_hand_{0};
  // Counts the resets, so that the feeder drops a pull a reset overtook.
  std::atomic<uint64_t> generation_{0};
  uint64_t taken_generation_ = 0;  // under the device's lock
  std::atomic<bool> failed_{false};
  std::atomic<bool> corked_{false};
  mutable std::atomic<int64_t> last_unheard_{0};
  // Held while the connection is released, and by position reads.
  mutable std::mutex release_mutex_;
};

}  // namespace

std::unique_ptr<WaveSink> make_pulse_sink() { return std::make_unique<PulseSink>(); }

}  // namespace platform
