// libpulse's functions, taken from the library the first time a sound
// server is asked for, as SDL2's are: a program that only decodes never
// maps it. Each entry has the type libpulse's own header declares, under
// the function's name without the pa_ prefix.
#pragma once

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

namespace platform {

struct PulseLibrary {
  decltype(&pa_threaded_mainloop_new) threaded_mainloop_new;
  decltype(&pa_threaded_mainloop_free) threaded_mainloop_free;
  decltype(&pa_threaded_mainloop_start) threaded_mainloop_start;
  decltype(&pa_threaded_mainloop_stop) threaded_mainloop_stop;
  decltype(&pa_threaded_mainloop_lock) threaded_mainloop_lock;
  decltype(&pa_threaded_mainloop_unlock) threaded_mainloop_unlock;
  decltype(&pa_threaded_mainloop_wait) threaded_mainloop_wait;
  decltype(&pa_threaded_mainloop_signal) threaded_mainloop_signal;
  decltype(&pa_threaded_mainloop_get_api) threaded_mainloop_get_api;
  decltype(&pa_proplist_new) proplist_new;
  decltype(&pa_proplist_free) proplist_free;
  decltype(&pa_proplist_sets) proplist_sets;
  decltype(&pa_proplist_copy) proplist_copy;
  decltype(&pa_context_new_with_proplist) context_new_with_proplist;
  decltype(&pa_context_unref) context_unref;
  decltype(&pa_context_connect) context_connect;
  decltype(&pa_context_disconnect) context_disconnect;
  decltype(&pa_context_get_state) context_get_state;
  decltype(&pa_context_set_state_callback) context_set_state_callback;
  decltype(&pa_stream_new_with_proplist) stream_new_with_proplist;
  decltype(&pa_stream_unref) stream_unref;
  decltype(&pa_stream_connect_playback) stream_connect_playback;
  decltype(&pa_stream_disconnect) stream_disconnect;
  decltype(&pa_stream_get_state) stream_get_state;
  decltype(&pa_stream_set_state_callback) stream_set_state_callback;
  decltype(&pa_stream_set_write_callback) stream_set_write_callback;
  decltype(&pa_stream_set_underflow_callback) stream_set_underflow_callback;
  decltype(&pa_stream_writable_size) stream_writable_size;
  decltype(&pa_stream_write) stream_write;
  decltype(&pa_stream_cork) stream_cork;
  decltype(&pa_stream_flush) stream_flush;
  decltype(&pa_stream_trigger) stream_trigger;
  decltype(&pa_stream_drain) stream_drain;
  decltype(&pa_stream_set_name) stream_set_name;
  decltype(&pa_stream_proplist_update) stream_proplist_update;
  decltype(&pa_stream_get_latency) stream_get_latency;
  decltype(&pa_stream_update_timing_info) stream_update_timing_info;
  decltype(&pa_stream_get_timing_info) stream_get_timing_info;
  decltype(&pa_stream_get_underflow_index) stream_get_underflow_index;
  decltype(&pa_operation_unref) operation_unref;
  decltype(&pa_operation_get_state) operation_get_state;
};

// The functions, or null when the library or one of them cannot be loaded.
// The first call, from any thread, loads the library; later calls answer
// the same.
const PulseLibrary* pulse_library();

}  // namespace platform
