/*
 * Gathers bytes in memory and hands them to the descriptor in drain(), where the first error
 * sticks; the destructor writes nothing, so output must end with flush().
 */
#include "out_sink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cli {

Sink::Sink(int fd, size_t capacity) : fd_(fd), buffer_(capacity) {}

void Sink::write(std::string_view text) {
  while (!text.empty()) {
    if (used_ == buffer_.size()) drain();
    const size_t n = std::min(text.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void Sink::drain() {
  size_t done = 0;
  while (done < used_ && error_ == 0) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
    } else {
      // A write may take fewer bytes: 4 of 10 leaves 6 for the next pass.
      done += static_cast<size_t>(n);
    }
  }
  used_ = 0;  // after a failure the rest is dropped; flush() reports it
}

bool Sink::flush() {
  drain();
  return error_ == 0;
}

}  // namespace cli
