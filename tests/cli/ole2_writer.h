// Writes OLE2 compound files for the tests with libgsf's writer, an
// implementation independent of the command's reading side.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace clitest {

// True when the tests were built with libgsf.
bool canWriteOle2();

// A compound file holding the named streams at its root, in order.
std::string ole2File(const std::vector<std::pair<std::string, std::string>>& streams);

}  // namespace clitest
