/*
 * Gives a double its shortest round-trip decimal text and a character array its bytes as a string.
 */
#include "sheet_grids.h"

#include <charconv>
#include <cstring>

namespace cli {

size_t formatNumber(double value, char* out) {
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);
    return 3;
  }
  if (std::isinf(value)) {
    if (value < 0) {
      std::memcpy(out, "-inf", 4);
      return 4;
    }
    std::memcpy(out, "inf", 3);
    return 3;
  }
  // On its own, to_chars would write negative zero as "-0".
  if (value == 0 && std::signbit(value)) {
    std::memcpy(out, "-0.0", 4);
    return 4;
  }
  const auto r = std::to_chars(out, out + 32, value);
  return static_cast<size_t>(r.ptr - out);
}

void charBytes(const vxArray* array, std::string& out) {
  const size_t count = standin::rowsOf(array) * standin::colsOf(array);
  // One byte more for the terminator; the text then ends at its first NUL.
  out.resize(count + 1);
  vxGetString_730(array, out.data(), count + 1);
  out.resize(std::strlen(out.c_str()));
}

}  // namespace cli
