/*
 * Reads a descriptor through one loop, readUpTo, which goes on after short reads until the buffer
 * is full or the input ends; readToEnd and pauseForTest both take fewer bytes than they asked for
 * as the end.
 */
#include "reading/file_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace cellsift::reading {

std::string displayName(const std::string& path) { return path == "-" ? "standard input" : path; }

bool readUpTo(int fd, uint8_t* buffer, size_t size, size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    // A signal interrupted the call before it read a byte, so the read is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool readToEnd(int fd, std::vector<uint8_t>& out, size_t most) {
  uint8_t chunk[65536];
  while (out.size() <= most) {
    size_t n = 0;
    // Asks for at most one byte past the limit: with `most` 100 and 90 bytes held, 11 are wanted,
    // and 101 bytes held tell the caller that the input is too long.
    const size_t wanted = std::min(sizeof chunk, most + 1 - out.size());
    if (!readUpTo(fd, chunk, wanted, n)) return false;
    // Grown by doubling, never past the most + 1 bytes that it can hold.
    if (out.size() + n > out.capacity())
      out.reserve(std::min(std::max(out.capacity() * 2, out.size() + n), most + 1));
    out.insert(out.end(), chunk, chunk + n);
    if (n < wanted) break;
  }
  return true;
}

void pauseForTest(const char* variable) {
  const char* fifo = std::getenv(variable);
  if (fifo == nullptr || *fifo == '\0') return;
  const int fd = ::open(fifo, O_RDONLY | kOpenFlags);
  if (fd < 0) return;
  uint8_t ignored[256];
  size_t n = 0;
  while (readUpTo(fd, ignored, sizeof ignored, n) && n == sizeof ignored) {
  }
  ::close(fd);
}

}  // namespace cellsift::reading
