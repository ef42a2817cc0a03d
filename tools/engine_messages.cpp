#include "tools/engine_messages.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/zarnel.h"

namespace zarnel_play {

namespace {

// Boxes raised while a playback starts wait here to be told together.
bool holding = false;
std::string held;

int32_t show_message(const char* text, const char* caption, int32_t /*icon*/) {
  std::string line = std::string(caption) + ": " + text;
  std::replace(line.begin(), line.end(), '\n', ' ');
  if (holding) {
    held += (held.empty() ? "" : "; ") + line;
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  return 1;
}

}  // namespace

void show_engine_messages_on_stderr() { zarnel_set_message_hook(show_message); }

bool start_playback() {
  holding = true;
  const bool started = playmp3(0) != 0;
  holding = false;
  if (!started) {
    std::fprintf(stderr,
                 "zarnel-play: no sound device could be opened%s; ZARNEL_AUDIO=null plays silently, "
                 "--decode OUT FILE writes the PCM\n",
                 held.empty() ? "" : (" (" + held + ")").c_str());
  } else if (!held.empty()) {
    std::fprintf(stderr, "%s\n", held.c_str());
  }
  held.clear();
  return started;
}

}  // namespace zarnel_play
