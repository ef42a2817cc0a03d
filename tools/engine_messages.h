// The engine's message boxes as zarnel-play shows them: a line each on
// standard error, except that a playback the engine refuses (no sound
// device) is told in one line of zarnel-play's own, with the engine's
// reason and what to do instead.
#pragma once

#include <functional>
#include <string>

namespace zarnel_play {

// Routes the engine's boxes to standard error.
void show_engine_messages_on_stderr();

// Runs `call` with the engine's boxes held back and returns what they
// said, in one line ("" when nothing), for the caller to tell in its own.
std::string holding_messages(const std::function<void()>& call);
// " (said)", or "" when nothing was said.
std::string in_parentheses(const std::string& said);

// Starts the playback of the open file; false, with the line said, when
// the engine refuses it.
bool start_playback();

}  // namespace zarnel_play
