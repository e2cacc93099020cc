// Where the command writes: standard output, or a file that is either written
// whole or left as it was. A file is written as a temporary file beside it,
// which is flushed to the disk and renamed over the file only once everything
// is in it; on any failure the temporary file is removed.
#pragma once

#include <optional>
#include <string>

namespace cli {

class OutputFile {
 public:
  // `path`: the file; none for standard output.
  explicit OutputFile(std::optional<std::string> path);
  ~OutputFile();  // an unfinished temporary file is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Makes the temporary file (a path that exists and is no regular file, such
  // as a device or a pipe, is opened as it is). False with one line in `error`.
  bool open(std::string& error);
  int fd() const { return fd_; }
  // "standard output", or the path.
  std::string name() const { return path_ ? *path_ : "standard output"; }
  // Everything is written: the temporary file is synced, closed and renamed
  // over the path. False with one line in `error` (the temporary file removed).
  bool commit(std::string& error);
  // Leaves the path as it was: the temporary file is removed.
  void abandon();

 private:
  std::optional<std::string> path_;
  std::string target_;     // the file renamed over: the path, or the file a link at it points to
  std::string temporary_;  // empty when writing straight to the path
  int fd_ = -1;
};

// The same file (device and inode) when both paths exist; otherwise the same
// path as written.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace cli
