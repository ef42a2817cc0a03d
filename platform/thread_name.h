// Names the calling thread as tools (top -H, /proc, debuggers) show it, so
// that the engine's threads can be told apart and measured.
#pragma once

#include <pthread.h>

namespace platform {

// `name` is at most 15 characters.
inline void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace platform
