#include "plugin_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

namespace cli {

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
  return dir + "cellsift.voka64";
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

}  // namespace cli
