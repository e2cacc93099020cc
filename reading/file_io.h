// The command's small helpers for files: how it opens them, how it names them in
// its messages, and the one loop that reads a descriptor.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cellsift::reading {

#if defined(_WIN32)
constexpr int kOpenFlags = O_BINARY | O_NOINHERIT;  // bytes as they stand, no \r added
#else
constexpr int kOpenFlags = O_CLOEXEC;
#endif

// A path as the messages name it: "-" is "standard input".
std::string displayName(const std::string& path);

// Reads `fd` into `buffer` until `size` bytes are there or the descriptor ends;
// `done` is how many were read. False on a read error (errno set).
bool readUpTo(int fd, uint8_t* buffer, size_t size, size_t& done);

// Reads `fd` to its end, appending to `out`, but stops once `out` holds more
// than `most` bytes (it then holds most + 1). False on a read error (errno set);
// the system's out-of-memory throws std::bad_alloc.
bool readToEnd(int fd, std::vector<uint8_t>& out, size_t most);

// A hook for the tests that hold the command at a point of its run: with
// `variable`=FIFO in the environment it waits there until the writer of that
// FIFO closes it. Nothing when the variable is not set.
void pauseForTest(const char* variable);

}  // namespace cellsift::reading
