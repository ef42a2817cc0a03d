/*
 * Shows a message by the first route available: standard error when ZARNEL_MESSAGES is "stderr",
 * then an installed hook, then an SDL dialog when a display is set and SDL loads, and otherwise
 * standard error.
 */
#include "platform/message_box.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sdl_library.h"

namespace platform {

namespace {
std::atomic<MessageHook> message_hook{nullptr};

// Either an X11 or a Wayland display name counts as a display, if it is set and not empty.
bool display_present() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

int32_t print_message(const std::string& text, const std::string& caption) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  return kMessageOk;
}
}  // namespace

void set_message_hook(MessageHook hook) { message_hook.store(hook); }

bool messages_to_stderr() {
  const char* mode = std::getenv("ZARNEL_MESSAGES");
  return mode && std::strcmp(mode, "stderr") == 0;
}

int32_t show_message(const std::string& text, const std::string& caption, MessageIcon icon) {
  if (messages_to_stderr()) return print_message(text, caption);
  if (MessageHook hook = message_hook.load()) {
    // The hook's return value goes straight back to the caller.
    return hook(text.c_str(), caption.c_str(), static_cast<int32_t>(icon));
  }
  // Without SDL there is no dialog to show: the text goes to standard error.
  const SdlLibrary* sdl = display_present() ? sdl_library() : nullptr;
  if (sdl) {
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if (icon == MessageIcon::Warning) flags = SDL_MESSAGEBOX_WARNING;
    if (icon == MessageIcon::Stop) flags = SDL_MESSAGEBOX_ERROR;
    // A nonzero result means SDL showed no dialog, so the text falls back to standard error.
    if (sdl->ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr) == 0) {
      return kMessageOk;
    }
  }
  return print_message(text, caption);
}

}  // namespace platform
