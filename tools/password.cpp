#include "password.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "reading/file_io.h"

namespace cli {
namespace {

// A password file is a line; more than this is no password file.
constexpr size_t kLongestPasswordFile = 64 * 1024;

// The first line of `text`, without its line end (\n, \r\n or \r).
std::string firstLine(const std::string& text) {
  return text.substr(0, std::min(text.find('\n'), text.find('\r')));
}

}  // namespace

namespace {

bool readPassword(const Options& options, std::optional<std::string>& password, std::string& error) {
  if (options.password) {
    password = options.password;
    return true;
  }
  if (!options.passwordFile) return true;
  const std::string& path = *options.passwordFile;
  const bool input = path == "-";
  const int fd = input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | cellsift::reading::kOpenFlags);
  if (fd < 0) {
    error = "cannot open the password file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  const bool read = cellsift::reading::readToEnd(fd, bytes, kLongestPasswordFile);
  const int savedErrno = errno;
  if (!input) ::close(fd);
  const std::string name = input ? std::string("standard input") : "the password file " + path;
  if (!read) {
    error = "cannot read " + name + ": " + std::strerror(savedErrno);
    return false;
  }
  if (bytes.size() > kLongestPasswordFile) {
    error = "cannot read " + name + ": its first line is no password (over 64 KiB)";
    return false;
  }
  password = firstLine(std::string(bytes.begin(), bytes.end()));
  return true;
}

}  // namespace

bool givenPassword(const Options& options, std::optional<std::string>& password, std::string& error) {
  // Read once: standard input, or the file, gives the password of every workbook of the run.
  static bool read = false;
  static bool ok = false;
  static std::optional<std::string> given;
  static std::string fault;
  if (!read) {
    ok = readPassword(options, given, fault);
    read = true;
  }
  password = given;
  error = fault;
  return ok;
}

bool mayAskPassword(const Options& options) {
  if (options.password || options.passwordFile) return false;
  if (std::find(options.files.begin(), options.files.end(), "-") != options.files.end()) return false;
  return isatty(STDIN_FILENO) != 0;
}

std::optional<std::string> askPassword(const std::string& name) {
  const std::string prompt = "Password for " + name + ": ";
  if (::write(STDERR_FILENO, prompt.data(), static_cast<unsigned>(prompt.size())) < 0) return std::nullopt;
#if defined(_WIN32)
  HANDLE console = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool echoOff = GetConsoleMode(console, &mode) &&
                       SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
#else
  termios before{};
  const bool echoOff = tcgetattr(STDIN_FILENO, &before) == 0;
  if (echoOff) {
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
#endif
  std::string line;
  bool ended = false;
  char c = 0;
  while (::read(STDIN_FILENO, &c, 1) == 1) {
    if (c == '\n' || c == '\r') {
      ended = true;
      break;
    }
    line.push_back(c);
  }
#if defined(_WIN32)
  if (echoOff) SetConsoleMode(console, mode);
#else
  if (echoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
#endif
  if (::write(STDERR_FILENO, "\n", 1) < 0) return std::nullopt;
  if (!ended && line.empty()) return std::nullopt;
  return line;
}

}  // namespace cli
