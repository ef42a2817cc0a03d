// The karaoke display's parts that other engine code runs: the tick on the
// meter thread and the teardown in the stop paths.
#pragma once

namespace engine {

// Highlights the next syllable once the playing position has reached it,
// scrolling first when the last one ended a line.
void karaoke_tick();

// Blackens the area, releases the font, brush and syllables, and turns the
// display off; nothing when it is off.
void karaoke_teardown();

}  // namespace engine
