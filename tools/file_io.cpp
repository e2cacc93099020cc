#include "file_io.h"

#include <unistd.h>

#include <cerrno>

namespace cli {

std::string displayName(const std::string& path) { return path == "-" ? "standard input" : path; }

bool readToEnd(int fd, std::vector<uint8_t>& out) {
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.insert(out.end(), chunk, chunk + n);
  }
}

}  // namespace cli
