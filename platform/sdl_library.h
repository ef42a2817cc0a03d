// SDL2's functions, taken from the library the first time sound, a window
// or a dialog is wanted: a program that only decodes never maps SDL and
// the dozens of libraries it depends on. Each entry has the type SDL's
// own header declares, under the function's name without the SDL_ prefix.
#pragma once

#include <SDL.h>

#include <string>

namespace platform {

struct SdlLibrary {
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_SetHint) SetHint;
  // Sound.
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
  decltype(&SDL_GetAudioDeviceStatus) GetAudioDeviceStatus;
  // Dialogs.
  decltype(&SDL_ShowSimpleMessageBox) ShowSimpleMessageBox;
  // Windows.
  decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver;
  decltype(&SDL_CreateWindow) CreateWindow;
  decltype(&SDL_DestroyWindow) DestroyWindow;
  decltype(&SDL_CreateRenderer) CreateRenderer;
  decltype(&SDL_DestroyRenderer) DestroyRenderer;
  decltype(&SDL_CreateTexture) CreateTexture;
  decltype(&SDL_DestroyTexture) DestroyTexture;
  decltype(&SDL_UpdateTexture) UpdateTexture;
  decltype(&SDL_RenderClear) RenderClear;
  decltype(&SDL_RenderCopy) RenderCopy;
  decltype(&SDL_RenderPresent) RenderPresent;
  decltype(&SDL_PollEvent) PollEvent;
};

// The functions, or null when the library or one of them cannot be loaded
// (then sdl_library_error() says why). The first call, from any thread,
// loads the library; later calls answer the same.
const SdlLibrary* sdl_library();
const std::string& sdl_library_error();

}  // namespace platform
