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
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "reading/file_io.h"
#include "reading_names.h"

namespace cli {
namespace {

std::string reason() { return std::strerror(errno); }

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of(
#if defined(_WIN32)
      "\\/"
#else
      "/"  // NOLINT(performance-faster-string-find): one of the set that Windows has two of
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

// The temporary files being written, for the signal handler: fixed slots that
// it reads without locks or allocation.
struct TemporarySlot {
  volatile std::sig_atomic_t used = 0;
  int folder = -1;  // what `path` is relative to; -1: the working folder
  char path[4096] = {};
};
TemporarySlot gTemporaries[16];

int holdTemporary(int folder, const std::string& path) {
  if (path.size() >= sizeof(gTemporaries[0].path)) return -1;
  for (int i = 0; i < static_cast<int>(std::size(gTemporaries)); ++i) {
    TemporarySlot& slot = gTemporaries[i];
    if (slot.used) continue;
    slot.folder = folder;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used = 1;
    return i;
  }
  return -1;  // more at once than the list holds: that one is not removed on a signal
}

void releaseTemporary(int& index) {
  if (index >= 0) gTemporaries[index].used = 0;
  index = -1;
}

#if !defined(_WIN32)
extern "C" void removeTemporariesAndEnd(int signal) {
  for (const TemporarySlot& slot : gTemporaries) {
    if (slot.used) (void)::unlinkat(slot.folder >= 0 ? slot.folder : AT_FDCWD, slot.path, 0);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);  // delivered once the handler returns: the process ends by it
}

// Whether the user may write the existing file `name` (relative to `folder`),
// as the shell's '>' asks: the effective user's permission.
bool writable(int folder, const std::string& name) {
  return ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) == 0 || errno != EACCES;
}

// A file written anew keeps the owner, group and permissions of the one it
// replaces, as far as the process may give them (the owner: only root).
void keepOwnerAndMode(int fd, const struct stat& st) {
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  (void)fchmod(fd, st.st_mode & 07777);
}
#endif

}  // namespace

void removeTemporariesOnSignals() {
#if !defined(_WIN32)
  struct sigaction action {};
  action.sa_handler = removeTemporariesAndEnd;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU}) {
    struct sigaction before {};
    // A signal ignored by whoever started the command (nohup) stays ignored.
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool brokenPipe(int error) { return error == EPIPE; }

Folder::~Folder() {
  if (fd_ >= 0) ::close(fd_);
}

Folder::Folder(Folder&& other) noexcept { *this = std::move(other); }

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this == &other) return *this;
  if (fd_ >= 0) ::close(fd_);
  path_ = std::move(other.path_);
  fd_ = other.fd_;
  other.fd_ = -1;
  parent_ = other.parent_;
  name_ = std::move(other.name_);
  made_ = std::move(other.made_);
  madeHere_ = other.madeHere_;
  return *this;
}

bool Folder::open(const std::string& path, std::string& error) {
  namespace fs = std::filesystem;
  path_ = path;
  if (path_.empty() || path_.back() != '/') path_ += '/';
  std::error_code ec;
  // Made one level at a time, so that the ones made here are known.
  fs::path sofar;
  for (const auto& part : fs::path(path_).parent_path()) {
    sofar /= part;
    const bool there = fs::exists(sofar, ec);
    if (ec) break;
    if (there) continue;
    if (!fs::create_directory(sofar, ec)) {
      if (ec) break;
      continue;  // made meanwhile by another run
    }
    made_.push_back(sofar.string());
  }
  if (!ec && !fs::is_directory(fs::path(path_), ec) && !ec) {
    error = "cannot make the folder " + path_ + ": a file of that name is in the way";
    return false;
  }
  if (ec) {
    error = "cannot make the folder " + path_ + ": " + ec.message();
    return false;
  }
#if !defined(_WIN32)
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot open the folder " + path_ + ": " + reason();
    return false;
  }
#endif
  return true;
}

bool Folder::sub(const std::string& name, Folder& out, std::string& error) const {
  out = Folder();
  out.path_ = path_ + name + "/";
  out.parent_ = this;
  out.name_ = name;
#if defined(_WIN32)
  std::error_code ec;
  out.madeHere_ = std::filesystem::create_directory(std::filesystem::path(out.path_), ec);
  if (!ec && std::filesystem::is_directory(std::filesystem::path(out.path_), ec)) return true;
  error = "cannot make the folder " + out.path_ + ": " +
          (ec ? ec.message() : "a file of that name is in the way");
  return false;
#else
  if (::mkdirat(fd_, name.c_str(), 0777) == 0) {
    out.madeHere_ = true;
  } else if (errno != EEXIST) {
    error = "cannot make the folder " + out.path_ + ": " + reason();
    return false;
  }
  out.fd_ = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (out.fd_ >= 0) return true;
  const int why = errno;
  struct stat st {};
  const bool link = ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
  error = "cannot make the folder " + out.path_ + ": " +
          (link ? std::string("a symbolic link is in the way; cellsift does not follow it")
           : why == ENOTDIR ? std::string("a file of that name is in the way")
                            : std::string(std::strerror(why)));
  return false;
#endif
}

void Folder::removeIfEmptyAndMade() {
#if defined(_WIN32)
  std::error_code failed;
  if (madeHere_) std::filesystem::remove(std::filesystem::path(path_), failed);
#else
  if (madeHere_ && parent_ != nullptr) (void)::unlinkat(parent_->fd_, name_.c_str(), AT_REMOVEDIR);
#endif
  madeHere_ = false;
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    std::error_code ec;
    if (!std::filesystem::remove(std::filesystem::path(*it), ec) || ec) break;  // not empty
  }
  made_.clear();
}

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

InputFiles::InputFiles(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    if (path == "-") continue;
#if defined(_WIN32)
    paths_.push_back(path);
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) ids_.emplace(st.st_dev, st.st_ino);
#endif
  }
}

bool InputFiles::holds(const Folder& folder, const std::string& name) const {
#if defined(_WIN32)
  for (const auto& path : paths_) {
    if (sameFile(path, folder.path() + name)) return true;
  }
  return false;
#else
  // The name itself, not a link there: the rename replaces a link, never the
  // file it points to.
  struct stat st {};
  return ::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         ids_.count({st.st_dev, st.st_ino}) != 0;
#endif
}

OutputFile::OutputFile(std::optional<std::string> path) : path_(std::move(path)) {}

OutputFile::OutputFile(const Folder& folder, std::string name)
    : path_(folder.path() + name), target_(std::move(name)), folderFd_(folder.fd()) {
  if (folderFd_ < 0) target_.clear();  // no folder descriptor (Windows): by the path
}

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::open(std::string& error) {
  if (!path_) {
    fd_ = STDOUT_FILENO;
    return true;
  }
  if (folderFd_ >= 0) return openInFolder(error);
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
  if (exists && !writable(AT_FDCWD, target_)) {
    error = "cannot write " + *path_ + ": " + std::strerror(EACCES);
    return false;
  }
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
  slot_ = holdTemporary(-1, temporary_);
#if !defined(_WIN32)
  if (exists) keepOwnerAndMode(fd_, st);
#endif
  return true;
}

bool OutputFile::openInFolder(std::string& error) {
#if defined(_WIN32)
  error = "cannot write " + *path_;
  return false;
#else
  // Nothing at the name is opened or followed: a link there is replaced by the
  // rename as a link would be by 'mv', and a pipe or device is refused before it
  // could block the run.
  struct stat st {};
  const bool exists = ::fstatat(folderFd_, target_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    error = "cannot write " + *path_ + ": it is no regular file; cellsift leaves it as it is";
    return false;
  }
  const bool regular = exists && S_ISREG(st.st_mode);
  if (regular && ::faccessat(folderFd_, target_.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 &&
      errno == EACCES) {
    error = "cannot write " + *path_ + ": " + std::strerror(EACCES);
    return false;
  }
  static std::atomic<unsigned> serial{0};
  const std::string stem = "." + target_ + ".cellsift-" + std::to_string(static_cast<long>(getpid())) + "-";
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temporary_ = stem + std::to_string(serial++);
    fd_ =
        ::openat(folderFd_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error = "cannot write " + *path_ + ": " + reason();
    temporary_.clear();
    return false;
  }
  slot_ = holdTemporary(folderFd_, temporary_);
  if (regular) keepOwnerAndMode(fd_, st);
  return true;
#endif
}

bool OutputFile::commit(std::string& error) {
  if (!path_ || fd_ < 0) return true;
  // The tests of a signal while a file is written: its temporary file whole.
  if (!temporary_.empty()) pauseForTest("CELLSIFT_TEST_PAUSE_BEFORE_COMMIT");
  const int fd = fd_;
  fd_ = -1;
  bool ok = temporary_.empty() || syncFile(fd);
  if (!ok) error = "cannot write " + *path_ + ": " + reason();
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = "cannot write " + *path_ + ": " + reason();
  }
  if (ok && !temporary_.empty() && !moveIntoPlace()) {
    ok = false;
    error = "cannot write " + *path_ + ": " + reason();
  }
  if (ok) temporary_.clear();
  abandon();
  return ok;
}

bool OutputFile::moveIntoPlace() {
#if !defined(_WIN32)
  if (folderFd_ >= 0) return ::renameat(folderFd_, temporary_.c_str(), folderFd_, target_.c_str()) == 0;
#endif
  return replaceFile(temporary_, target_);
}

void OutputFile::abandon() {
  if (path_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) {
#if !defined(_WIN32)
    if (folderFd_ >= 0)
      (void)::unlinkat(folderFd_, temporary_.c_str(), 0);
    else
#endif
      ::unlink(temporary_.c_str());
  }
  temporary_.clear();
  releaseTemporary(slot_);
}

}  // namespace cli
