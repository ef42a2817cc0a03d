// The engine's C interface: eighteen exports with C linkage, plus the
// zarnel_-prefixed helpers offered to hosts. Only 32-bit integers, handles
// and zero-terminated 8-bit strings cross this boundary.
#ifndef ZARNEL_H
#define ZARNEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZARNEL_EXPORT __attribute__((visibility("default")))

// Window and device-context handles are opaque pointer-sized values.
typedef intptr_t ZarnelWindow;
typedef intptr_t ZarnelDC;
typedef uint32_t ZarnelColour;  // 0x00BBGGRR

ZARNEL_EXPORT intptr_t initmp3(ZarnelWindow window);
ZARNEL_EXPORT int32_t openmp3(const char* path);
ZARNEL_EXPORT int32_t closemp3(int32_t handle);
ZARNEL_EXPORT int32_t playmp3(int32_t handle);
ZARNEL_EXPORT int32_t stopmp3(int32_t handle);
ZARNEL_EXPORT int32_t statusmp3(char* buffer);
ZARNEL_EXPORT int32_t infomp3(char* buffer);
ZARNEL_EXPORT int32_t positionmp3(int32_t handle, char* buffer);
ZARNEL_EXPORT int32_t positiondecode(int32_t unused, char* buffer);
ZARNEL_EXPORT int32_t forwardmp3(int32_t handle);
ZARNEL_EXPORT int32_t reversemp3(int32_t handle);
ZARNEL_EXPORT int32_t setvolumemp3(int32_t left, int32_t right);

// Decodes `input` exactly as a playback's decode thread would and writes
// the PCM that would enter the pipe to `output` ("-": standard output).
// 0 success, 1 input not readable, 2 no playable stream, 3 a playback is
// running, 4 output not writable.
ZARNEL_EXPORT int32_t zarnel_decode_file(const char* input, const char* output);

// Message boxes raised by the engine go to this hook when one is set
// (a Qt host shows them in its own dialogs); otherwise the platform
// default applies. The hook returns the button pressed (1 = OK).
typedef int32_t (*ZarnelMessageHook)(const char* text, const char* caption, int32_t flags);
ZARNEL_EXPORT void zarnel_set_message_hook(ZarnelMessageHook hook);

#ifdef __cplusplus
}
#endif

#endif
