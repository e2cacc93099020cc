/*
 * Reads descriptors in full despite short or interrupted reads, with readUpTo as the loop the
 * other readers build on.
 */
#include "file_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace cli {

std::string displayName(const std::string& path) { return path == "-" ? "standard input" : path; }

bool readUpTo(int fd, uint8_t* buffer, size_t size, size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  // True with done below size means the input ended.
  return true;
}

bool readToEnd(int fd, std::vector<uint8_t>& out) {
  uint8_t chunk[65536];
  for (;;) {
    size_t n = 0;
    if (!readUpTo(fd, chunk, sizeof chunk, n)) return false;
    out.insert(out.end(), chunk, chunk + n);
    // Input of exactly 65536 bytes takes a second round, which reads none and ends the loop.
    if (n < sizeof chunk) return true;
  }
}

void pauseForTest(const char* variable) {
  const char* fifo = std::getenv(variable);
  if (fifo == nullptr || *fifo == '\0') return;
  const int fd = ::open(fifo, O_RDONLY | kOpenFlags);
  if (fd < 0) return;
  uint8_t ignored[256];
  size_t n = 0;
  // Blocks until the writing end closes; the bytes themselves are dropped.
  while (readUpTo(fd, ignored, sizeof ignored, n) && n == sizeof ignored) {
  }
  ::close(fd);
}

}  // namespace cli
