/*
 * The transitions of Transport, each a store or exchange on one atomic, with waits through C++20
 * atomic wait and notify. request_stop and claim_stop decide under mutex which thread owns a stop.
 * The owner then runs request_output_stop, wait_for_output_stop and stop_finished, and the last of
 * these wakes wait_for_other_stop.
 */
#include "engine/transport.h"

namespace engine {

void Transport::reset_for_start() {
  paused_.store(0);
  play_state_.store(0);
  output_stop_.store(0);
  position_offset_.store(0);
  stopping_.store(0);
  device_lost_.store(0);
  device_lost_at_ms_.store(-1);
}

void Transport::start_running() { play_state_.store(1); }

void Transport::set_paused(bool paused) { paused_.store(paused ? 1 : 0); }

// Under mutex, so that this and claim_stop never both take the stop; play_state -1 asks the decode
// thread to end, and it answers with decoding_ended.
Transport::StopRequest Transport::request_stop() {
  std::lock_guard lock(mutex);
  if (stopping_.load()) return StopRequest::OtherStopUnderWay;
  if (play_state_.load() == 0) return StopRequest::NothingPlays;
  stopping_.store(1);
  stop_owner_.store(std::this_thread::get_id());
  paused_.store(0);
  play_state_.store(-1);
  return StopRequest::Requested;
}

void Transport::wait_until_stopped() {
  // Rereads after each wake, since wait returns once the value differs from state, or spuriously.
  for (int32_t state; (state = play_state_.load()) != 0;) play_state_.wait(state);
}

bool Transport::wait_for_other_stop() {
  // On the owning thread, waiting would never end; it reports whether that stop is already over.
  if (stop_owner_.load() == std::this_thread::get_id()) return !stopping();
  for (int32_t flag; (flag = stopping_.load()) != 0;) stopping_.wait(flag);
  return true;
}

void Transport::decoding_ended() {
  play_state_.store(0);
  play_state_.notify_all();
}

bool Transport::claim_stop() {
  std::lock_guard lock(mutex);
  if (stopping_.load()) return false;
  stopping_.store(1);
  stop_owner_.store(std::this_thread::get_id());
  // The decode thread is the one ending, so play_state goes straight to 0 and wakes any
  // wait_until_stopped.
  play_state_.store(0);
  play_state_.notify_all();
  paused_.store(0);
  return true;
}

void Transport::request_output_stop() { output_stop_.store(1); }

void Transport::wait_for_output_stop() {
  while (output_stop_.load() != 0) output_stop_.wait(1);
}

void Transport::output_stopped() {
  output_stop_.store(0);
  output_stop_.notify_all();
}

void Transport::stop_finished() {
  paused_.store(0);
  stop_owner_.store(std::thread::id{});
  stopping_.store(0);
  stopping_.notify_all();
}

void Transport::request_forward() { forward_request_.store(1); }

void Transport::request_reverse() { reverse_request_.store(1); }

void Transport::request_seek(int32_t milliseconds) { seek_request_.store(milliseconds); }

void Transport::forward_served() { forward_request_.store(0); }

void Transport::reverse_served() { reverse_request_.store(0); }

// Clears only if the request is still the one served: a seek to 500 served after a new 800 arrived
// leaves 800 standing.
void Transport::seek_served(int32_t milliseconds) { seek_request_.compare_exchange_strong(milliseconds, -1); }

void Transport::drop_seek_request() { seek_request_.store(-1); }

bool Transport::mark_device_lost(int32_t heard_ms) {
  device_lost_at_ms_.store(heard_ms);
  // exchange returns the old flag, so only the first caller for a loss gets true.
  return device_lost_.exchange(1) == 0;
}

void Transport::reset_position() { position_offset_.store(0); }

void Transport::set_position_offset(int32_t samples) { position_offset_.store(samples); }

}  // namespace engine
