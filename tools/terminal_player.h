// zarnel-play FILE: plays the stream the engine has open, with a progress
// line and the transport keys.
#pragma once

namespace zarnel_play {

// Plays the open stream to its end or until the user quits; returns the
// exit status (0 at the end of the file or on q).
int play_file();

}  // namespace zarnel_play
