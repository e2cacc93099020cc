// What libvx gives libvok, and nothing else: the call's console and its raise.
// Exported from libvx for that one user; not part of the host's interface.
#pragma once

#include <cstddef>

#include "standin/vx.h"

extern "C" {

// True while a plug-in's call is running.
STANDIN_VX_API bool standinInCall(void);
// Appends text to the running call's console.
STANDIN_VX_API void standinAppendConsole(const char* text, size_t length);
// Ends the running call with the plug-in's error.
[[noreturn]] STANDIN_VX_API void standinRaise(const char* identifier, const char* message);

}  // extern "C"
