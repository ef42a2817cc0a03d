// Chooses the silent sound device when the machine has none, so that the
// first track's device failure does not end the program.
#pragma once

namespace jukebox {

// Sets ZARNEL_AUDIO=null when it is unset and no output device can be
// found or opened; true when it did.
bool useSilentDeviceWithoutSound();

}  // namespace jukebox
