/*
 * Runs the built command in a child process and reports what it did. Whatever needs the parent,
 * such as a terminal or pipe, is made before the fork; the child then sets up its files,
 * environment, user and limits and executes the command. Output normally goes to files in a
 * temporary folder, so a long output cannot block the command while the parent waits. The parent
 * reads those files, or the terminal, and turns the wait status into a Run.
 */
#include "command_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace clitest {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

namespace {

// A command run as another user must be reached by that user, which the
// build's folder may not let (a checkout in root's home folder, or in a folder
// of mktemp -d): such runs run a copy of the command and of what it loads beside
// itself (the host libraries and the module) in a folder of the temporary folder
// that any user may enter, made once a test program and removed at its end.
class CommandCopy {
 public:
  CommandCopy() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "cellsift-command-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a string it may change; the result
    // is then read from that string.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    const fs::path command = CELLSIFT_COMMAND;
    for (const char* file : {CELLSIFT_COMMAND, CELLSIFT_PLUGIN_FILE, CELLSIFT_HOST_VX, CELLSIFT_HOST_VOK})
      fs::copy_file(file, fs::path(dir_) / fs::path(file).filename());
    command_ = (fs::path(dir_) / command.filename()).string();
    // mkdtemp makes a folder that only its owner may enter, so another user could not reach the
    // copy without this.
    if (chmod(dir_.c_str(), 0755) != 0) throw std::runtime_error("chmod failed");
  }
  ~CommandCopy() {
    // With an error code remove_all does not throw for a file it cannot remove, which matters in a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& command() const { return command_; }

 private:
  std::string dir_;
  std::string command_;
};

// The command that a run as `setup` asks for runs.
std::string commandFor(const Setup& setup) {
  // `unprivileged` changes the user only for root, so for other users it needs no copy; any `user`
  // from 0 up does.
  const bool otherUser = setup.user >= 0 || (setup.unprivileged && geteuid() == 0);
  if (!otherUser) return CELLSIFT_COMMAND;
  // Made at the first run that needs it and shared by later ones; a program without such runs
  // makes no copy.
  static const CommandCopy copy;
  return copy.command();
}

}  // namespace

std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

int openWhenTheCommandWaits(const std::string& fifo, pid_t pid) {
  for (int tries = 0; tries < 30000; ++tries) {
    // Opening a FIFO for writing without blocking fails while nobody has it open for reading, so
    // success shows that the command has reached it.
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) return fd;
    siginfo_t info{};
    // WNOWAIT leaves an ended command to be collected by the waitpid in cellsift. While it still
    // runs, waitid also returns 0 but leaves si_pid at 0, hence the second test.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return -1;
    // 30000 tries with a millisecond between them make up the 30 s.
    usleep(1000);
  }
  return -1;
}

// A final newline adds no empty line, but empty lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

TempFile::TempFile(const std::string& bytes, const std::string& name) {
  std::string pattern = (std::filesystem::temp_directory_path() / "cellsift-cli-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  path_ = dir_ + "/" + name;
  writeFile(path_, bytes);
}

TempFile::~TempFile() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

Run cellsift(const std::vector<std::string>& args, const std::vector<std::string>& env,
             const std::string& input) {
  Setup setup;
  setup.env = env;
  setup.input = input;
  return cellsift(args, setup);
}

Run cellsift(const std::vector<std::string>& args, const Setup& setup) {
  TempFile out("", "stdout");
  const std::string errPath = out.dir() + "/stderr";
  std::vector<std::string> argv{commandFor(setup)};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // These pointers lead into argv's strings, so argv must not change from here until the exec.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  int terminal = -1;
  std::string terminalName;
  if (setup.terminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
      throw std::runtime_error("no terminal");
    terminalName = ptsname(terminal);
    const winsize size{24, 80, 0, 0};
    ioctl(terminal, TIOCSWINSZ, &size);
  }
  int pipeEnds[2] = {-1, -1};
  if (setup.closedPipeOutput && pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    // Opened before any change of user, because the folder from mkdtemp is closed to others.
    // Failures in the child use _exit, which skips the test program's exit handlers and
    // destructors.
    int o = open(out.path().c_str(), O_WRONLY | O_TRUNC);
    int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (setup.terminal) {
      close(terminal);
      o = e = open(terminalName.c_str(), O_RDWR | O_NOCTTY);
      termios modes{};
      if (o < 0 || tcgetattr(o, &modes) != 0) _exit(127);
      modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      tcsetattr(o, TCSANOW, &modes);
    }
    const int in = open(setup.input.c_str(), O_RDONLY);
    if (o < 0 || e < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(setup.closedPipeOutput ? pipeEnds[1] : o, 1);
    // If the child kept the read end, the command would itself count as a reader and its writes
    // would not fail.
    if (setup.closedPipeOutput) close(pipeEnds[0]);
    dup2(e, 2);
    // Removes a width inherited from the test's surroundings; setup.env is applied afterwards and
    // can set one again.
    unsetenv("COLUMNS");
    for (const auto& kv : setup.env) putenv(const_cast<char*>(kv.c_str()));
    if (setup.fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit), static_cast<rlim_t>(setup.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (setup.unprivileged && geteuid() == 0) {
      constexpr id_t kNobody = 65534;
      // The groups go first, since after setuid the process may no longer change them.
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(127);
    }
    if (setup.user >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(setup.user)) != 0 ||
                            setuid(static_cast<uid_t>(setup.user)) != 0))
      _exit(127);
    if (setup.mayEndBySignal) {
      const rlimit none{0, 0};  // a signal that dumps core leaves no core file
      if (setrlimit(RLIMIT_CORE, &none) != 0) _exit(127);
    }
    // Takes effect on this process at once, so it comes after the other preparations.
    if (setup.addressSpaceLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(setup.addressSpaceLimit),
                         static_cast<rlim_t>(setup.addressSpaceLimit)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  if (setup.closedPipeOutput) {
    close(pipeEnds[0]);  // the reader goes before the command writes
    close(pipeEnds[1]);
  }
  // Runs before waitpid, so the process ID stays valid for the callback even if the command has
  // already ended.
  if (setup.whileRunning) setup.whileRunning(pid);
  std::string shown;
  if (setup.terminal) {
    // Read until the command's side is closed (EIO), so that it never waits on a full terminal.
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(terminal, buffer, sizeof buffer);
      if (n > 0) {
        shown.append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
    close(terminal);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  Run run;
  // An end by SIGKILL, signal 9, becomes 137.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.out = setup.terminal ? shown : readFile(out.path());
  // In a terminal run the child created this file but wrote to the terminal instead, so it reads
  // as empty.
  run.err = readFile(errPath);
  if (!setup.mayEndBySignal) {
    EXPECT_TRUE(WIFEXITED(wstatus)) << "cellsift ended by a signal; stderr: " << run.err;
  }
  EXPECT_EQ(run.err.find("the plug-in left"), std::string::npos) << run.err;
  return run;
}

}  // namespace clitest
