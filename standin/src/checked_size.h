// Size arithmetic that reports overflow instead of wrapping. Templates, so that
// the 32-bit case can be exercised on a 64-bit build.
#pragma once

#include <limits>
#include <type_traits>

namespace standin::detail {

// a x b into out; false (out untouched) when the product does not fit in T.
template <class T>
bool checkedMul(T a, T b, T& out) {
  static_assert(std::is_unsigned_v<T>);
  if (a != 0 && b > std::numeric_limits<T>::max() / a) return false;
  out = static_cast<T>(a * b);
  return true;
}

// a + b into out; false (out untouched) when the sum does not fit in T.
template <class T>
bool checkedAdd(T a, T b, T& out) {
  static_assert(std::is_unsigned_v<T>);
  if (b > std::numeric_limits<T>::max() - a) return false;
  out = static_cast<T>(a + b);
  return true;
}

}  // namespace standin::detail
