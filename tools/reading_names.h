// The command names the reading library's types and calls (reading/) as its
// own: cli::Source, cli::readComplete, ...
#pragma once

namespace cellsift::reading {}
namespace cli {
using namespace cellsift::reading;
}  // namespace cli
