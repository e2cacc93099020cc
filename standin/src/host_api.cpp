// The host side's C++ helpers: making input arrays and reading results.
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "host_state.h"
#include "pages.h"

namespace standin::detail {
// Builds arrays from a caller's bytes or sizes and reads arrays back as numbers, text or cells.
// The makers go through createArray and wrap the result in an ArrayPtr, whose deleter ends in
// destroyArray. The readers first pass their pointer through lookUpArray and throw
// std::invalid_argument when it is not found or has the wrong class. The pointers and views they
// return borrow the array's memory and last only as long as it does.
vxArray* createArray(ArrayClass arrayClass, size_t rows, size_t cols, bool zeroed, const char* what);
}

namespace standin {

using detail::createArray;
using detail::lookUpArray;

namespace {

vxArray* requireArray(const vxArray* array) {
  // A null pointer is answered with null here, so it throws as well.
  vxArray* found = lookUpArray(array);
  if (found == nullptr) throw std::invalid_argument("standin: not a live array of the host");
  return found;
}

vxArray* requireClass(const vxArray* array, ArrayClass arrayClass, const char* what) {
  vxArray* found = requireArray(array);
  if (found->arrayClass != arrayClass)
    throw std::invalid_argument(std::string("standin: ") + what + " of the wrong class");
  return found;
}

// count is in bytes and must equal rows x cols, which holds for the one-byte classes passed here.
// Zeroing is skipped when the copy will overwrite everything; with count 0 nothing is copied, so
// bytes may be null.
ArrayPtr filled(ArrayClass arrayClass, size_t rows, size_t cols, const void* bytes, size_t count) {
  ArrayPtr array(createArray(arrayClass, rows, cols, count == 0, "makeArray"));
  if (count != 0) std::memcpy(detail::dataOf(array.get()), bytes, count);
  return array;
}

}  // namespace

void ArrayDeleter::operator()(vxArray* array) const {
  if (array == nullptr) return;
  vxArray* found = lookUpArray(array);
  if (found == nullptr) {
    std::fprintf(stderr, "standin: delete of a pointer that is no live array: 0x%llx\n",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(array)));
    return;
  }
  // The cell still points at this array, so destroying it here would leave that cell dangling; it
  // goes when its matrix does.
  if (found->owner != nullptr) {
    std::fprintf(stderr, "standin: delete of an array that a cell matrix holds: 0x%llx (the cell keeps it)\n",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(array)));
    return;
  }
  detail::destroyArray(found);
}

ArrayPtr makeUint8Row(const uint8_t* bytes, size_t count) {
  return filled(ArrayClass::Uint8, 1, count, bytes, count);
}

// The elements are not zeroed: the caller must write them before anything reads them.
ArrayPtr makeUint8RowToFill(size_t count) {
  return ArrayPtr(createArray(ArrayClass::Uint8, 1, count, false, "makeUint8RowToFill"));
}

ArrayPtr makeUint8Row(std::string_view bytes) {
  return filled(ArrayClass::Uint8, 1, bytes.size(), bytes.data(), bytes.size());
}

ArrayPtr makeUint8Matrix(size_t rows, size_t cols) {
  return ArrayPtr(createArray(ArrayClass::Uint8, rows, cols, true, "makeUint8Matrix"));
}

ArrayPtr makeDoubleMatrix(size_t rows, size_t cols) {
  return ArrayPtr(createArray(ArrayClass::Double, rows, cols, true, "makeDoubleMatrix"));
}

// Empty text gives 1 x 0, where vxCreateString gives 0 x 0.
ArrayPtr makeCharRow(std::string_view text) {
  return filled(ArrayClass::Char, 1, text.size(), text.data(), text.size());
}

ArrayPtr makeCharMatrix(size_t rows, size_t cols, std::string_view columnMajor) {
  // Dividing first keeps the product below from wrapping. With 7 characters and 3 columns, 7 / 3 =
  // 2: 3 rows stop here, while 2 rows pass and fail below, as 6 is not 7.
  if (cols != 0 && rows > columnMajor.size() / cols)
    throw std::invalid_argument("standin: makeCharMatrix: too few characters");
  if (rows * cols != columnMajor.size())
    throw std::invalid_argument("standin: makeCharMatrix: rows x cols != text length");
  return filled(ArrayClass::Char, rows, cols, columnMajor.data(), columnMajor.size());
}

ArrayClass classOf(const vxArray* array) { return requireArray(array)->arrayClass; }

size_t rowsOf(const vxArray* array) { return requireArray(array)->rows; }

size_t colsOf(const vxArray* array) { return requireArray(array)->cols; }

const double* doublesOf(const vxArray* array) {
  return static_cast<const double*>(
      detail::dataOf(requireClass(array, ArrayClass::Double, "doublesOf: array")));
}

// Cells count down the columns: in a 2 x 3 matrix, row 1 of column 2 (from 0) is index 5. A cell
// never set gives null.
const vxArray* cellAt(const vxArray* cells, size_t index) {
  const vxArray* matrix = requireClass(cells, ArrayClass::Cell, "cellAt: array");
  if (index >= matrix->rows * matrix->cols)
    throw std::out_of_range("standin: cellAt: index outside the cell matrix");
  return static_cast<vxArray* const*>(detail::dataOf(matrix))[index];
}

const vxArray* const* cellsOf(const vxArray* cells) {
  return static_cast<vxArray* const*>(
      detail::dataOf(requireClass(cells, ArrayClass::Cell, "cellsOf: array")));
}

// Another class gives false and leaves bytes untouched.
bool charView(const vxArray* array, std::string_view& bytes) {
  const vxArray* found = requireArray(array);
  if (found->arrayClass != ArrayClass::Char) return false;
  bytes = std::string_view(static_cast<const char*>(detail::dataOf(found)), found->rows * found->cols);
  return true;
}

std::string charText(const vxArray* array) {
  const vxArray* text = requireClass(array, ArrayClass::Char, "charText: array");
  return std::string(static_cast<const char*>(detail::dataOf(text)), text->rows * text->cols);
}

size_t liveArrayCount() {
  size_t registered = 0;
  {
    // The registry holds only arrays too large for a slab. Its lock is released before the slabs
    // are counted, so the sum is no single snapshot while other threads make or destroy arrays.
    detail::Locked locked(detail::registry.lock);
    registered = detail::registry.arrays.size();
  }
  return registered + detail::slabArrayCount();
}

}  // namespace standin
