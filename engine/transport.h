// Transport: where the playback stands (stopped, running, stop asked for,
// paused), the stop in progress, the wind and seek requests the decode
// thread serves, the lost device, and the offset the heard position
// counts from. Every change of these
// goes through a method named for its transition; any thread may read.
//
// Who calls what:
// - the host's thread, through the C exports (and the exit hook that stops
//   a playback left running): reset_for_start, start_running, set_paused,
//   request_stop, wait_until_stopped, wait_for_other_stop,
//   request_forward, request_reverse, request_seek, drop_seek_request,
//   reset_position; after its stopmp3 the end of the stop
//   (request_output_stop, wait_for_output_stop, stop_finished);
//   set_position_offset when infomp3, positionmp3 or zarnel_queue_switches
//   find the next file heard;
// - the decode thread: decoding_ended, claim_stop and then the same end of
//   the stop, forward_served, reverse_served and seek_served,
//   set_position_offset (a wind, a seek, a switch heard), mark_device_lost;
// - the output thread: output_stopped, mark_device_lost;
// - the device's completion callback, the display threads (level meter,
//   spectrum, karaoke) and the frame-counter thread change none of it; the
//   displays read it.
//
// Lock order of the engine: a thread holding one of these takes only
// locks further down the list, and waits (a join, a condition) only for a
// thread that needs none it holds.
//   1. DisplayState::lifecycle_mutex: starting and ending the meter or the
//      spectrum; held while the ending export waits for the display thread.
//   2. KaraokeRecord::mutex: the lyrics; the meter thread's tick reads the
//      heard position under it (Transport::mutex).
//   3. DisplayState::buffer_gate: a display copying an output buffer.
//   4. PlaybackResources::buffer_mutex: a skip's device reset against the
//      output thread's filling and submitting.
//   5. Transport::mutex: the pause toggle and the claim of a stop, and the
//      device and pipe pointers of PlaybackResources.
//   6. TrackQueue::mutex: the queued file and a switch not yet heard.
//   7. EngineState::file_mutex: the open file.
//   8. EngineState::header_mutex: the header published to the host.
//   9. The platform's own locks: device contexts, the pipe, the device's
//      queue lock then its notice lock, from which the completion callback
//      takes the two wake locks below.
//  10. PlaybackResources::output_wake_mutex, decoder_wake_mutex and
//      DisplayState::wake_mutex: held only around a wait or a notify.
// The frame-counter thread takes no lock, so it may be joined under any.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace engine {

class Transport {
 public:
  // Serialises the host's pause toggle (flag and device together) and the
  // moves' pause decisions against the two stop paths claiming the stop;
  // also guards PlaybackResources::wave_out and pcm_pipe, which the host's
  // position reads use while a stop releases them.
  std::mutex mutex;

  // Readers, any thread.
  bool stopped() const { return play_state_.load() == 0; }
  bool running() const { return play_state_.load() == 1; }
  bool stopping() const { return stopping_.load() != 0; }
  bool paused() const { return paused_.load() != 0; }
  bool output_stop_requested() const { return output_stop_.load() != 0; }
  bool forward_requested() const { return forward_request_.load() != 0; }
  bool reverse_requested() const { return reverse_request_.load() != 0; }
  // Milliseconds from the start that zarnel_seek asked for, else -1.
  int32_t seek_request() const { return seek_request_.load(); }
  // A wind or seek request waits to be served.
  bool move_requested() const { return forward_requested() || reverse_requested() || seek_request() >= 0; }
  bool device_lost() const { return device_lost_.load() != 0; }
  // Where the last playback stood, in milliseconds of the stream, when its
  // sound device was lost; -1 when it was not.
  int32_t device_lost_at_ms() const { return device_lost_at_ms_.load(); }
  // Samples of the stream before the device's count began (a wind, a
  // seek, the next file heard); the heard position is this plus the
  // device's played samples.
  int32_t position_offset() const { return position_offset_.load(); }

  // Start: everything back to stopped, unpaused, nothing lost, the
  // position at 0, before the playback's device is opened.
  void reset_for_start();
  // The device, buffers and pipe are open: the decode thread may run.
  void start_running();
  // With `mutex` held, together with pausing or restarting the device.
  void set_paused(bool paused);

  enum class StopRequest { NothingPlays, Requested, OtherStopUnderWay };
  // stopmp3: takes the stop on, unless another stop has it, and asks the
  // decode thread to end (the device stays paused if it was: what it holds
  // is never heard).
  StopRequest request_stop();
  // Until the decode thread has acknowledged the stop (or ended the
  // playback itself).
  void wait_until_stopped();
  // A stopmp3 or closemp3 that meets a stop under way: until that stop has
  // ended (stop_finished); true once it has. False at once when the stop
  // runs on the calling thread (a host's message hook called from within
  // it), which cannot wait for itself.
  bool wait_for_other_stop();
  // The decode thread, finding play_state no longer running: acknowledges.
  void decoding_ended();
  // The decode thread at the end of the stream or of a lost device: takes
  // the stop on, unless a stopmp3 already has it (which then ends the
  // thread through play_state).
  bool claim_stop();
  // The end of both stops: the output thread is asked to end and waited
  // for; then the stop is over.
  void request_output_stop();
  void wait_for_output_stop();
  void output_stopped();
  void stop_finished();

  // Wind and seek requests: the host raises them, the decode thread clears
  // each once the move has landed (a seek only if no newer one came).
  void request_forward();
  void request_reverse();
  void request_seek(int32_t milliseconds);
  void forward_served();
  void reverse_served();
  void seek_served(int32_t milliseconds);
  // A seek names a time in the file closed; it does not carry over.
  void drop_seek_request();

  // Keeps where the sound stopped and raises the lost flag; true for the
  // call that raised it. The position is kept first, so that a host that
  // finds the playback ended finds it too.
  bool mark_device_lost(int32_t heard_ms);

  void reset_position();
  void set_position_offset(int32_t samples);

 private:
  std::atomic<int32_t> play_state_{0};  // 0 stopped, 1 running, -1 stop requested
  std::atomic<int32_t> paused_{0};
  std::atomic<int32_t> stopping_{0};
  // The thread that took the running stop on.
  std::atomic<std::thread::id> stop_owner_{};
  std::atomic<int32_t> output_stop_{0};
  std::atomic<int32_t> forward_request_{0};
  std::atomic<int32_t> reverse_request_{0};
  std::atomic<int32_t> seek_request_{-1};
  std::atomic<int32_t> device_lost_{0};
  std::atomic<int32_t> device_lost_at_ms_{-1};
  std::atomic<int32_t> position_offset_{0};
};

}  // namespace engine
