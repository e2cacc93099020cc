// Names the rows of a table of cases after their name field, in test names and
// in failure messages.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace standintest {

template <class Case>
std::string caseName(const testing::TestParamInfo<Case>& row) {
  return row.param.name;
}

// Brought into a test's namespace with a using-declaration, so that argument lookup finds it.
template <class Case, class = decltype(Case::name)>
std::ostream& operator<<(std::ostream& out, const Case& row) {
  return out << row.name;
}

}  // namespace standintest
