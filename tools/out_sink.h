// One buffered output stream over a file descriptor: every byte the command
// prints goes through one fixed buffer, written out when full.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class Sink {
 public:
  explicit Sink(int fd, size_t capacity = size_t{1} << 20);
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  void put(char c) {
    if (used_ == buffer_.size()) drain();
    buffer_[used_++] = c;
  }
  void write(std::string_view text);
  // Writes out what is buffered. False once any write has failed (errno of the
  // first failure in error()).
  bool flush();
  int error() const { return error_; }

 private:
  void drain();
  int fd_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  int error_ = 0;
};

}  // namespace cli
