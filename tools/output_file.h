// Where the command writes: standard output, or a file that is either written
// whole or left as it was. A file is written as a temporary file beside it,
// which is flushed to the disk and renamed over the file only once everything
// is in it; on any failure the temporary file is removed.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// A folder opened once, into which files are written by their names alone, so
// that a link planted at a name inside it is never followed: nothing is written
// outside it. (On Windows: the folder's path, and names joined to it.)
class Folder {
 public:
  Folder() = default;
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // The folder `path` opened (a link at it followed: the user named it), made
  // first with its parents when it is not there. False with one line in `error`.
  bool open(const std::string& path, std::string& error);
  // The folder `name` inside this one, made when it is not there; a link or a
  // file at `name` is refused. False with one line in `error`.
  bool sub(const std::string& name, Folder& out, std::string& error) const;
  // Removes the folders that open() and sub() made, where they are still empty.
  void removeIfEmptyAndMade();
  const std::string& path() const { return path_; }  // ends in '/'
  int fd() const { return fd_; }

 private:
  std::string path_;
  int fd_ = -1;
  const Folder* parent_ = nullptr;  // set by sub(): the folder it was made in
  std::string name_;                // its name there
  std::vector<std::string> made_;   // the folders open() made, the outermost first
  bool madeHere_ = false;           // sub() made it
};

class OutputFile {
 public:
  // `path`: the file; none for standard output.
  explicit OutputFile(std::optional<std::string> path);
  // The file `name` in `folder` (which must outlive it): what is at that name
  // is replaced by the rename and never followed; anything there that is not a
  // regular file or a link (a pipe, a folder) is refused.
  OutputFile(const Folder& folder, std::string name);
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
  bool openInFolder(std::string& error);
  bool moveIntoPlace();

  std::optional<std::string> path_;
  std::string target_;     // the file renamed over: the path, or the file a link at it points to
  std::string temporary_;  // empty when writing straight to the path
  int fd_ = -1;
  int folderFd_ = -1;  // the folder that target_ and temporary_ are relative to; -1: paths
  int slot_ = -1;      // its place in the list of temporary files removed on a signal
};

// The signals that end a process by default and are sent to end a run (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, and SIGXCPU of a CPU time
// limit) remove the temporary files being written and end the process by the
// same signal; SIGPIPE is ignored, so that a write to a closed pipe fails with
// EPIPE (see brokenPipe). None on Windows.
void removeTemporariesOnSignals();

// Whether a failed write's errno is a closed pipe or socket: the reader went away
// and the command ends quietly.
bool brokenPipe(int error);

// The same file (device and inode) when both paths exist; otherwise the same
// path as written.
bool sameFile(const std::string& a, const std::string& b);

// The input files of a run, looked up once: whether a file about to be written
// is one of them takes no look at the inputs again.
class InputFiles {
 public:
  explicit InputFiles(const std::vector<std::string>& paths);
  // Whether the file `name` in `folder` is one of the inputs ("-" is none).
  bool holds(const Folder& folder, const std::string& name) const;

 private:
#if defined(_WIN32)
  std::vector<std::string> paths_;
#else
  std::set<std::pair<unsigned long long, unsigned long long> > ids_;  // device and inode
#endif
};

}  // namespace cli
