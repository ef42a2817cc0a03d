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

Transport::StopRequest Transport::request_stop() {
  std::lock_guard lock(mutex);
  if (stopping_.load()) return StopRequest::OtherStopUnderWay;
  if (play_state_.load() == 0) return StopRequest::NothingPlays;
  stopping_.store(1);
  paused_.store(0);
  play_state_.store(-1);
  return StopRequest::Requested;
}

void Transport::wait_until_stopped() {
  for (int32_t state; (state = play_state_.load()) != 0;) play_state_.wait(state);
}

void Transport::decoding_ended() {
  play_state_.store(0);
  play_state_.notify_all();
}

bool Transport::claim_stop() {
  std::lock_guard lock(mutex);
  if (stopping_.load()) return false;
  stopping_.store(1);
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
  stopping_.store(0);
}

void Transport::request_forward() { forward_request_.store(1); }

void Transport::request_reverse() { reverse_request_.store(1); }

void Transport::request_seek(int32_t milliseconds) { seek_request_.store(milliseconds); }

void Transport::forward_served() { forward_request_.store(0); }

void Transport::reverse_served() { reverse_request_.store(0); }

void Transport::seek_served(int32_t milliseconds) { seek_request_.compare_exchange_strong(milliseconds, -1); }

void Transport::drop_seek_request() { seek_request_.store(-1); }

void Transport::clear_move_requests() {
  forward_request_.store(0);
  reverse_request_.store(0);
  seek_request_.store(-1);
}

void Transport::park_decoder() { decoder_parked_.store(1); }

void Transport::unpark_decoder() { decoder_parked_.store(0); }

bool Transport::mark_device_lost(int32_t heard_ms) {
  device_lost_at_ms_.store(heard_ms);
  return device_lost_.exchange(1) == 0;
}

void Transport::reset_position() { position_offset_.store(0); }

void Transport::set_position_offset(int32_t samples) { position_offset_.store(samples); }

}  // namespace engine
