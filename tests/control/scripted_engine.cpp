// A stand-in for the engine that writes the texts a test chooses and logs
// every call, so that the control's parsing and call sequences can be
// checked exactly. It has no reversemp3, to show how a missing export fails.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "engine/zarnel.h"

namespace {

// The defaults match what the ScriptedEngine fixture's SetUp restores, so a fresh process and a
// reset script agree. A nullopt text makes its export leave the caller's buffer untouched.
struct Script {
  std::optional<std::string> status = "UNLOAD";
  std::optional<std::string> information = "mono,0,0,0,0,0";
  std::optional<std::string> position = "00 : 00  ,0";
  int32_t open_result = 7;
  std::string log;
  std::string log_read;
};

Script& script() {
  static Script s;
  return s;
}

void log_call(const std::string& call) { script().log += call + "\n"; }

int32_t logged(const char* name, int32_t handle, int32_t result) {
  log_call(std::string(name) + "(" + std::to_string(handle) + ")");
  return result;
}

void write_text(const std::optional<std::string>& text, char* buffer) {
  // Copies size()+1 bytes so the terminator is included. The buffer's size must cover that, and
  // making sure of it is the caller's job.
  if (text) std::memcpy(buffer, text->c_str(), text->size() + 1);
}

std::optional<std::string> optional_text(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

extern "C" {

ZARNEL_EXPORT void scripted_texts(const char* status, const char* information, const char* position) {
  script().status = optional_text(status);
  script().information = optional_text(information);
  script().position = optional_text(position);
}

ZARNEL_EXPORT void scripted_open_result(int32_t handle) { script().open_result = handle; }

ZARNEL_EXPORT const char* scripted_call_log() {
  // The log is copied to log_read before it is cleared, so the returned pointer stays valid after
  // the call, until the next read.
  script().log_read = script().log;
  script().log.clear();
  return script().log_read.c_str();
}

ZARNEL_EXPORT intptr_t initmp3(ZarnelWindow window) {
  log_call("initmp3(" + std::to_string(window) + ")");
  // Returns 1 as its nonzero result. The window number is logged as passed, which is 0 in the
  // creation test.
  return 1;
}

ZARNEL_EXPORT int32_t openmp3(const char* path) {
  log_call(std::string("openmp3(") + path + ")");
  // Returns the scripted handle, 7 unless a test sets another. The control passes that handle on
  // to its stop, close, forward and position calls.
  return script().open_result;
}

ZARNEL_EXPORT int32_t closemp3(int32_t handle) { return logged("closemp3", handle, 0); }

ZARNEL_EXPORT int32_t playmp3(int32_t handle) { return logged("playmp3", handle, 0); }

ZARNEL_EXPORT int32_t stopmp3(int32_t handle) { return logged("stopmp3", handle, 0); }

ZARNEL_EXPORT int32_t forwardmp3(int32_t handle) { return logged("forwardmp3", handle, 1); }

ZARNEL_EXPORT int32_t statusmp3(char* buffer) {
  write_text(script().status, buffer);
  return 0;
}

ZARNEL_EXPORT int32_t infomp3(char* buffer) {
  write_text(script().information, buffer);
  return 0;
}

ZARNEL_EXPORT int32_t positionmp3(int32_t handle, char* buffer) {
  log_call("positionmp3(" + std::to_string(handle) + ")");
  write_text(script().position, buffer);
  return 0;
}

ZARNEL_EXPORT int32_t setvolumemp3(int32_t left, int32_t right) {
  log_call("setvolumemp3(" + std::to_string(left) + "," + std::to_string(right) + ")");
  return 0;
}

ZARNEL_EXPORT int32_t zarnel_set_replaygain(int32_t mode, int32_t album_in_order) {
  log_call("zarnel_set_replaygain(" + std::to_string(mode) + "," + std::to_string(album_in_order) + ")");
  return 1;
}

// The hook is accepted and never called, so this engine shows no messages.
ZARNEL_EXPORT void zarnel_set_message_hook(ZarnelMessageHook) {}

}  // extern "C"
