// The engine's message boxes as zarnel-play shows them: a line each on
// standard error, except that a playback the engine refuses (no sound
// device) is told in one line of zarnel-play's own, with the engine's
// reason and what to do instead.
#pragma once

namespace zarnel_play {

// Routes the engine's boxes to standard error.
void show_engine_messages_on_stderr();

// Starts the playback of the open file; false, with the line said, when
// the engine refuses it.
bool start_playback();

}  // namespace zarnel_play
