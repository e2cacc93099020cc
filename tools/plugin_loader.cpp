#include "plugin_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

#include <cstring>

namespace cli {

#if defined(_WIN32)

std::string defaultPluginPath() {
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string exe(self, n < MAX_PATH ? n : 0);
  const size_t slash = exe.find_last_of("\\/");
  return (slash == std::string::npos ? std::string(".\\") : exe.substr(0, slash + 1)) + "cellsift.vokw32";
}

standin::PluginEntry loadPlugin(const std::string& path, std::string& error) {
  // LoadLibrary searches the system's folders for a name without a folder; a
  // plug-in named on the command line is a file, so make it a path.
  const std::string file = path.find_first_of("\\/") == std::string::npos ? ".\\" + path : path;
  HMODULE module = LoadLibraryA(file.c_str());
  if (module == nullptr) {
    const DWORD code = GetLastError();
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                   sizeof text, nullptr);
    std::string why(text);
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
    error = "LoadLibrary failed (error " + std::to_string(code) + (why.empty() ? "" : ": " + why) + ")";
    return nullptr;
  }
  FARPROC symbol = GetProcAddress(module, "vokFunction");
  if (symbol == nullptr) {
    error = "it has no export named vokFunction";
    FreeLibrary(module);
    return nullptr;
  }
  standin::PluginEntry entry;
  static_assert(sizeof entry == sizeof symbol);
  std::memcpy(&entry, &symbol, sizeof entry);
  return entry;
}

#else

// Beside the program (the build folder), else where an installed tree keeps it
// (lib/cellsift/ beside the program's bin/, as the build says). Both are found from the program's own
// place, so a copied or moved tree works from anywhere.
std::string defaultPluginPath() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = ".";
  if (n > 0) {
    std::string exe(self, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    if (slash != std::string::npos) dir = exe.substr(0, slash == 0 ? 1 : slash);
  }
  if (dir.back() != '/') dir += '/';
  std::string beside = dir + "cellsift.voka64";
  if (access(beside.c_str(), F_OK) == 0) return beside;
#if defined(CELLSIFT_MODULE_DIR_FROM_BIN)
  std::string installed = dir + CELLSIFT_MODULE_DIR_FROM_BIN "/cellsift.voka64";
#else
  std::string installed = dir + "../lib/cellsift/cellsift.voka64";
#endif
  if (access(installed.c_str(), F_OK) == 0) return installed;
  return beside;  // neither exists: the error names the usual place
}

standin::PluginEntry loadPlugin(const std::string& path, std::string& error) {
  // dlopen searches the library path for a name without a slash; a plug-in named
  // on the command line is a file, so make it a path.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "dlopen failed";
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(handle, "vokFunction");
  if (symbol == nullptr) {
    error = "it has no export named vokFunction";
    dlclose(handle);
    return nullptr;
  }
  standin::PluginEntry entry;
  static_assert(sizeof entry == sizeof symbol);
  std::memcpy(&entry, &symbol, sizeof entry);
  return entry;
}

#endif

}  // namespace cli
