/*
 * Tests for a sound output by starting SDL's audio subsystem briefly, and when none is found and
 * ZARNEL_AUDIO is unset or empty, sets it to null for the audio code that runs later.
 */
#include "jukebox/sound_device.h"

#include <SDL.h>

#include <cstdlib>

namespace jukebox {

namespace {

bool outputDevicePresent() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  const int listed = SDL_GetNumAudioDevices(0);
  bool present = listed > 0;
  if (listed < 0) {
    // Some back ends cannot list their devices; opening the default tells.
    SDL_AudioSpec wanted{};
    wanted.freq = 44100;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    present = device != 0;
    if (present) SDL_CloseAudioDevice(device);
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return present;
}

}  // namespace

bool useSilentDeviceWithoutSound() {
  const char* chosen = std::getenv("ZARNEL_AUDIO");
  if (chosen && *chosen) return false;
  if (outputDevicePresent()) return false;
  // Reached only when the variable was unset or empty, so overwriting it loses no choice.
  setenv("ZARNEL_AUDIO", "null", 1);
  return true;
}

}  // namespace jukebox
