/*
 * Fills a PulseLibrary table from libpulse, opened once per process on first request.
 * pulse_library() builds a function-local static LoadedLibrary, whose constructor opens the
 * library and runs load_functions on its table. The table is handed out only if every entry
 * resolved; otherwise callers get null. C++ runs that initialisation once even when several
 * threads call at the same time, so all callers share one table.
 */
#include "platform/pulse_library.h"

#include "platform/shared_library.h"

namespace platform {

namespace {

// The && chain stops at the first missing export, so the entries after it stay null (the table
// starts zeroed) and the library's error names that export. When the library itself did not open,
// the first resolve already fails and the error keeps the loader's reason.
bool load_functions(SharedLibrary& library, PulseLibrary& f) {
  return library.resolve(f.threaded_mainloop_new, "pa_threaded_mainloop_new") &&
         library.resolve(f.threaded_mainloop_free, "pa_threaded_mainloop_free") &&
         library.resolve(f.threaded_mainloop_start, "pa_threaded_mainloop_start") &&
         library.resolve(f.threaded_mainloop_stop, "pa_threaded_mainloop_stop") &&
         library.resolve(f.threaded_mainloop_lock, "pa_threaded_mainloop_lock") &&
         library.resolve(f.threaded_mainloop_unlock, "pa_threaded_mainloop_unlock") &&
         library.resolve(f.threaded_mainloop_wait, "pa_threaded_mainloop_wait") &&
         library.resolve(f.threaded_mainloop_signal, "pa_threaded_mainloop_signal") &&
         library.resolve(f.threaded_mainloop_get_api, "pa_threaded_mainloop_get_api") &&
         library.resolve(f.proplist_new, "pa_proplist_new") &&
         library.resolve(f.proplist_free, "pa_proplist_free") &&
         library.resolve(f.proplist_sets, "pa_proplist_sets") &&
         library.resolve(f.proplist_copy, "pa_proplist_copy") &&
         library.resolve(f.context_new_with_proplist, "pa_context_new_with_proplist") &&
         library.resolve(f.context_unref, "pa_context_unref") &&
         library.resolve(f.context_connect, "pa_context_connect") &&
         library.resolve(f.context_disconnect, "pa_context_disconnect") &&
         library.resolve(f.context_get_state, "pa_context_get_state") &&
         library.resolve(f.context_set_state_callback, "pa_context_set_state_callback") &&
         library.resolve(f.stream_new_with_proplist, "pa_stream_new_with_proplist") &&
         library.resolve(f.stream_unref, "pa_stream_unref") &&
         library.resolve(f.stream_connect_playback, "pa_stream_connect_playback") &&
         library.resolve(f.stream_disconnect, "pa_stream_disconnect") &&
         library.resolve(f.stream_get_state, "pa_stream_get_state") &&
         library.resolve(f.stream_set_state_callback, "pa_stream_set_state_callback") &&
         library.resolve(f.stream_set_write_callback, "pa_stream_set_write_callback") &&
         library.resolve(f.stream_set_underflow_callback, "pa_stream_set_underflow_callback") &&
         library.resolve(f.stream_writable_size, "pa_stream_writable_size") &&
         library.resolve(f.stream_write, "pa_stream_write") &&
         library.resolve(f.stream_cork, "pa_stream_cork") &&
         library.resolve(f.stream_flush, "pa_stream_flush") &&
         library.resolve(f.stream_trigger, "pa_stream_trigger") &&
         library.resolve(f.stream_drain, "pa_stream_drain") &&
         library.resolve(f.stream_set_name, "pa_stream_set_name") &&
         library.resolve(f.stream_proplist_update, "pa_stream_proplist_update") &&
         library.resolve(f.stream_get_latency, "pa_stream_get_latency") &&
         library.resolve(f.stream_update_timing_info, "pa_stream_update_timing_info") &&
         library.resolve(f.stream_get_timing_info, "pa_stream_get_timing_info") &&
         library.resolve(f.stream_get_underflow_index, "pa_stream_get_underflow_index") &&
         library.resolve(f.operation_unref, "pa_operation_unref") &&
         library.resolve(f.operation_get_state, "pa_operation_get_state");
}

}  // namespace

const PulseLibrary* pulse_library() {
  // Only the SONAME is given, so the dynamic loader's usual search finds it; a failed load is not
  // tried again, and every later call returns null.
  static const LoadedLibrary<PulseLibrary> loaded("libpulse.so.0", load_functions);
  return loaded.functions();
}

}  // namespace platform
