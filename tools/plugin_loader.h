// Loading the plug-in module the way the host loads one: dlopen (LoadLibrary
// on Windows), then the export vokFunction.
#pragma once

#include <string>

#include "standin/host.h"

namespace cli {

// The plug-in built beside this executable: <dir of /proc/self/exe>/cellsift.voka64
// (on Windows <folder of the .exe>\cellsift.vokw32).
std::string defaultPluginPath();

// Loads the module at `path` and finds vokFunction. On failure returns null and
// sets `error` to the reason. The module stays loaded until the process ends.
standin::PluginEntry loadPlugin(const std::string& path, std::string& error);

}  // namespace cli
