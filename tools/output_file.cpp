#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_io.h"

namespace cli {
namespace {

std::string reason() { return std::strerror(errno); }

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of(
#if defined(_WIN32)
      "\\/"
#else
      "/"
#endif
  );
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseOf(const std::string& path) { return path.substr(folderOf(path).size()); }

#if !defined(_WIN32)
// The file a symbolic link at `path` points to, so that the rename replaces that
// file and keeps the link; `path` itself otherwise.
std::string linkTarget(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;  // a dangling link: replaced by the file
  std::string target(resolved);
  std::free(resolved);
  return target;
}
#endif

bool syncFile(int fd) {
#if defined(_WIN32)
  return _commit(fd) == 0;
#else
  return fsync(fd) == 0 || errno == EINVAL;  // EINVAL: a file that cannot be synced
#endif
}

bool replaceFile(const std::string& from, const std::string& to) {
#if defined(_WIN32)
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino
#if defined(_WIN32)
           && a == b  // no inode numbers there: the same name as well
#endif
        ;
  return a == b;
}

OutputFile::OutputFile(std::optional<std::string> path) : path_(std::move(path)) {}

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::open(std::string& error) {
  if (!path_) {
    fd_ = STDOUT_FILENO;
    return true;
  }
  struct stat st {};
  const bool exists = ::stat(path_->c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = ::open(path_->c_str(), O_WRONLY | O_TRUNC | kOpenFlags);
    if (fd_ < 0) error = "cannot write " + *path_ + ": " + reason();
    return fd_ >= 0;
  }
#if defined(_WIN32)
  target_ = *path_;
#else
  target_ = linkTarget(*path_);
#endif
  // Beside the file, so that the rename stays on its file system; a dot first,
  // so that listings leave it out while it is written.
  static std::atomic<unsigned> serial{0};
  const std::string stem = folderOf(target_) + "." + baseOf(target_) + ".cellsift-" +
                           std::to_string(static_cast<long>(getpid())) + "-";
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temporary_ = stem + std::to_string(serial++);
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error = "cannot write " + *path_ + ": " + reason();
    temporary_.clear();
    return false;
  }
#if !defined(_WIN32)
  // A file written anew keeps the permissions of the one it replaces.
  if (exists) (void)fchmod(fd_, st.st_mode & 07777);
#endif
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (!path_ || fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  bool ok = temporary_.empty() || syncFile(fd);
  if (!ok) error = "cannot write " + *path_ + ": " + reason();
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = "cannot write " + *path_ + ": " + reason();
  }
  if (ok && !temporary_.empty() && !replaceFile(temporary_, target_)) {
    ok = false;
    error = "cannot write " + *path_ + ": " + reason();
  }
  if (ok) temporary_.clear();
  abandon();
  return ok;
}

void OutputFile::abandon() {
  if (path_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace cli
