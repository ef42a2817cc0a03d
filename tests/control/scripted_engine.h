// The scripted engine's own exports, besides the engine's: what its text
// exports write, what openmp3 answers, and the log of the calls it got.
#pragma once

#include <cstdint>

extern "C" {
// A null text makes the export write nothing, as the engine does while a
// stop is in progress.
typedef void (*ScriptTexts)(const char* status, const char* information, const char* position);
typedef void (*ScriptOpenResult)(int32_t handle);
// The calls since the last read, one "name(arguments)" a line; reading clears it.
typedef const char* (*ReadCallLog)();
}
