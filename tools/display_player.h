// zarnel-play --meter, --spectrum and --karaoke: plays the open stream with
// one of the engine's displays, live in a small window or, with a
// snapshot path, without a window and saved as a PNG at the end.
#pragma once

#include <string>

namespace zarnel_play {

enum class Display { Meter, Spectrum, Karaoke };

struct DisplayRequest {
  Display display = Display::Meter;
  std::string syllable_file;  // for the karaoke display
  std::string snapshot;       // "" for a live window
};

// Plays the stream the engine has open to its end (or until the window is
// closed); returns the exit status.
int play_with_display(const DisplayRequest& request);

// --make-karaoke TEXT OUT: writes the syllable file OUT from TEXT, one
// syllable a line: its time in samples, one blank, its text. Returns the
// exit status; errors go to standard error as one line.
int make_karaoke(const std::string& text_path, const std::string& out_path);

}  // namespace zarnel_play
