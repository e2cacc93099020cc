// Runs the built cellsift command and gives back its exit status and output.
#pragma once

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace clitest {

struct Run {
  int status = -1;  // exit status; 128 + N after signal N
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs cellsift with `args`. Checks (as a test expectation) that the command
// did not report blocks or arrays left live by the plug-in, and that it ended
// by exiting, not by a signal. `env` entries are NAME=VALUE; standard input is
// the file `input`.
Run cellsift(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
             const std::string& input = "/dev/null");

// The same with more of the command's surroundings set.
struct Setup {
  std::vector<std::string> env;
  std::string input = "/dev/null";
  long long fileSizeLimit = -1;      // the command's file size limit (ulimit -f) in bytes; -1: unchanged
  long long addressSpaceLimit = -1;  // its address space limit (ulimit -v) in bytes; -1: unchanged
  // Called in the test while the command runs (after its start, before the wait).
  std::function<void(pid_t)> whileRunning;
  // Standard output and standard error on one terminal of 80 columns (without
  // its LF to CR LF): `out` holds what it showed, in order, and `err` nothing.
  bool terminal = false;
  // Run as the user nobody when the test runs as root, so that file permissions hold.
  bool unprivileged = false;
  bool mayEndBySignal = false;    // a run that the test ends by a signal: no expectation that it exited
  bool closedPipeOutput = false;  // standard output a pipe whose reader has gone
  int user = -1;                  // the user (and group of that number) the command runs as; -1: the test's
};
Run cellsift(const std::vector<std::string>& args, const Setup& setup);

// A file in a fresh folder that is removed with it.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes, const std::string& name = "book.xls");
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// The names in a folder.
std::set<std::string> filesIn(const std::string& dir);

// Opens the FIFO for writing once the command `pid` opens it for reading; -1 if
// the command ends first (it did not wait at the FIFO) or 30 s pass.
int openWhenTheCommandWaits(const std::string& fifo, pid_t pid);

// The lines of a text, without their line ends.
std::vector<std::string> lines(const std::string& text);

}  // namespace clitest
