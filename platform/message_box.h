// Message boxes. With ZARNEL_MESSAGES=stderr a box prints "CAPTION: text"
// on standard error and is answered OK at once; otherwise a host hook, a
// real dialog when a display is present, or standard error.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class MessageIcon { None, Information, Warning, Stop };

constexpr int32_t kMessageOk = 1;

// A host may route boxes into its own dialogs.
using MessageHook = int32_t (*)(const char* text, const char* caption, int32_t icon);
void set_message_hook(MessageHook hook);

// Shows the box and returns the button pressed (kMessageOk).
int32_t show_message(const std::string& text, const std::string& caption,
                     MessageIcon icon = MessageIcon::None);

// True when ZARNEL_MESSAGES asks for standard error.
bool messages_to_stderr();

}  // namespace platform
