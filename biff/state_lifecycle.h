// The parse state as a whole: the record of the process, its reset and release,
// and the format error, which releases it before it raises.
#pragma once

#include "biff/parse_state.h"

namespace cellsift {

// The record of the calling thread: calls on different threads have a record
// each; the calls of one thread must not overlap. The Windows DLL keeps one
// record for the process, as its host calls on one thread: mingw's emulated
// thread-locals would tie the DLL's unloading to the runtime's.
#if defined(_WIN32)
#define CELLSIFT_PER_THREAD
#else
#define CELLSIFT_PER_THREAD thread_local
#endif
extern CELLSIFT_PER_THREAD ParseState parseState;

void resetState(ParseState& state);
// Gives back every block the state owns and empties its pointer; a second release
// frees nothing. Each owner frees its own blocks; this is the one list of them.
void releaseState(ParseState& state);

// Composes the message, releases the state and raises the host error.
[[noreturn]] void raiseFormatError(ParseState& state, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace cellsift
