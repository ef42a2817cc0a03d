#include "platform/sdl_library.h"

#include "platform/shared_library.h"

namespace platform {

namespace {

bool load_functions(SharedLibrary& library, SdlLibrary& f) {
  const bool loaded =
      library.resolve(f.InitSubSystem, "SDL_InitSubSystem") &&
      library.resolve(f.QuitSubSystem, "SDL_QuitSubSystem") && library.resolve(f.GetError, "SDL_GetError") &&
      library.resolve(f.OpenAudioDevice, "SDL_OpenAudioDevice") &&
      library.resolve(f.PauseAudioDevice, "SDL_PauseAudioDevice") &&
      library.resolve(f.CloseAudioDevice, "SDL_CloseAudioDevice") &&
      library.resolve(f.GetAudioDeviceStatus, "SDL_GetAudioDeviceStatus") &&
      library.resolve(f.ShowSimpleMessageBox, "SDL_ShowSimpleMessageBox") &&
      library.resolve(f.GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver") &&
      library.resolve(f.CreateWindow, "SDL_CreateWindow") &&
      library.resolve(f.DestroyWindow, "SDL_DestroyWindow") &&
      library.resolve(f.CreateRenderer, "SDL_CreateRenderer") &&
      library.resolve(f.DestroyRenderer, "SDL_DestroyRenderer") &&
      library.resolve(f.CreateTexture, "SDL_CreateTexture") &&
      library.resolve(f.DestroyTexture, "SDL_DestroyTexture") &&
      library.resolve(f.UpdateTexture, "SDL_UpdateTexture") &&
      library.resolve(f.RenderClear, "SDL_RenderClear") && library.resolve(f.RenderCopy, "SDL_RenderCopy") &&
      library.resolve(f.RenderPresent, "SDL_RenderPresent") &&
      library.resolve(f.PollEvent, "SDL_PollEvent") && library.resolve(f.SetHint, "SDL_SetHint");
  if (!loaded) return false;
  // Before any subsystem starts: SDL would otherwise catch SIGINT and
  // SIGTERM for a quit event that no host reads, and a host that has
  // played a sound would no longer end when the system asks it to.
  f.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return true;
}

// The process's one load of SDL2.
const LoadedLibrary<SdlLibrary>& loaded_sdl() {
  static const LoadedLibrary<SdlLibrary> loaded("libSDL2-2.0.so.0", load_functions);
  return loaded;
}

}  // namespace

const SdlLibrary* sdl_library() { return loaded_sdl().functions(); }

const std::string& sdl_library_error() { return loaded_sdl().error(); }

}  // namespace platform
