/*
 * Routes the engine's message boxes to standard error as one line each, and lets a caller hold
 * them back around a call and collect what they said. start_playback uses this to report a refused
 * playback in a single line carrying the engine's reasons.
 */
#include "tools/engine_messages.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "engine/zarnel.h"

namespace zarnel_play {

namespace {

// Boxes raised while a playback starts wait here to be told together. The
// decode thread may raise one meanwhile, hence the lock.
std::mutex held_mutex;
bool holding = false;
std::string held;

int32_t show_message(const char* text, const char* caption, int32_t /*icon*/) {
  std::string line = std::string(caption) + ": " + text;
  // Newlines become blanks so that each box stays on one line; every box is answered with 1.
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::lock_guard lock(held_mutex);
  if (holding) {
    // Held boxes are joined with "; ", so "A: x" followed by "B: y" gives "A: x; B: y".
    held += (held.empty() ? "" : "; ") + line;
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  return 1;
}

}  // namespace

void show_engine_messages_on_stderr() { zarnel_set_message_hook(show_message); }

std::string holding_messages(const std::function<void()>& call) {
  {
    std::lock_guard lock(held_mutex);
    holding = true;
  }
  // The lock is released before call runs, because boxes raised on this thread during the call
  // take the same non-recursive mutex.
  call();
  std::string said;
  std::lock_guard lock(held_mutex);
  holding = false;
  said.swap(held);
  return said;
}

std::string in_parentheses(const std::string& said) { return said.empty() ? "" : " (" + said + ")"; }

bool start_playback() {
  bool started = false;
  const std::string said = holding_messages([&started] { started = playmp3(0) != 0; });
  if (!started) {
    std::fprintf(stderr,
                 "zarnel-play: no sound device could be opened%s; ZARNEL_AUDIO=null plays silently, "
                 "--decode OUT FILE writes the PCM\n",
                 in_parentheses(said).c_str());
  } else if (!said.empty()) {
    std::fprintf(stderr, "%s\n", said.c_str());
  }
  return started;
}

}  // namespace zarnel_play
