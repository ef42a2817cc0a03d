// zarnel-play FILE...: plays files in turn through the engine, with a
// progress line and the transport keys.
#pragma once

#include <string>
#include <vector>

namespace zarnel_play {

// Plays `files` in turn, each following the last without a gap (the next
// is queued at the engine while one plays), each opened with `open` when
// playback starts or resumes with it (false: it says why and
// the file is passed over), until the last ends or the user quits. Keys:
// space pause, f and r the engine's winds, arrows seek 10 s (left, right)
// and 60 s (up, down), n next file, p previous, + and - volume, q quit.
// Returns the exit status: 0, or 1 when a file could not be played or no
// sound device could be opened, 130 on an interrupt.
int play_files(const std::vector<std::string>& files, bool (*open)(const std::string&));

}  // namespace zarnel_play
