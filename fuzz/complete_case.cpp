// The complete reading's fuzz case: its call and its checks (fuzz_case.h).
#include <string>

#include "fuzz_case.h"
#include "host/complete_reading.h"

namespace fuzzcase {

namespace {

vxArray* makeKindsRow(void*, size_t rows, size_t cols, uint8_t** bytes) {
  vxArray* kinds = standin::makeUint8Matrix(cols, rows).release();  // column by column: row by row
  *bytes = static_cast<uint8_t*>(vxGetData(kinds));
  return kinds;
}

// A sheet's three outputs: numbers and texts of one size, kinds for each cell
// that agree with them.
std::string checkCompleteSheet(const standin::CallResult& r) {
  const vxArray* numbers = r.outputs[0].get();
  const vxArray* texts = r.outputs[1].get();
  const vxArray* kinds = r.outputs[2].get();
  if (numbers == nullptr || texts == nullptr || kinds == nullptr) return "an output of the sheet is missing";
  if (standin::classOf(numbers) != standin::ArrayClass::Double ||
      standin::classOf(texts) != standin::ArrayClass::Cell ||
      standin::classOf(kinds) != standin::ArrayClass::Uint8)
    return "the sheet's outputs are of the wrong classes";
  const size_t rows = standin::rowsOf(numbers), cols = standin::colsOf(numbers);
  if (standin::rowsOf(texts) != rows || standin::colsOf(texts) != cols)
    return "numbers and texts differ in size";
  if (standin::rowsOf(kinds) * standin::colsOf(kinds) != rows * cols)
    return "the kinds do not cover the sheet";
  const auto* kind = static_cast<const uint8_t*>(vxGetData(kinds));
  const double* number = standin::doublesOf(numbers);
  for (size_t r0 = 0; r0 < rows; ++r0) {
    for (size_t c0 = 0; c0 < cols; ++c0) {
      const uint8_t k = kind[r0 * cols + c0];
      const double v = number[c0 * rows + r0];
      const vxArray* text = standin::cellAt(texts, c0 * rows + r0);
      const std::string at = " at row " + std::to_string(r0) + ", column " + std::to_string(c0);
      if (k > cellsift::kKindError) return "kind " + std::to_string(k) + at;
      if ((text != nullptr) != (k == cellsift::kKindText))
        return "a text where the kind says none, or none" + at;
      if (text != nullptr && standin::classOf(text) != standin::ArrayClass::Char)
        return "a text that is no string" + at;
      const bool numeric = k == cellsift::kKindNumber || k == cellsift::kKindDate ||
                           k == cellsift::kKindBool || k == cellsift::kKindError;
      if (!numeric && v == v) return "a number where the kind says none" + at;
      if (k == cellsift::kKindBool && v != 0 && v != 1) return "a truth value other than 0 and 1" + at;
      if (k == cellsift::kKindError && !(v >= 0 && v <= 255)) return "an error code outside a byte" + at;
    }
  }
  return "";
}

}  // namespace

standin::CallResult callComplete(const Case& c, bool generalWalk) {
  const cellsift::CompleteHooks hooks{nullptr, &makeKindsRow, nullptr, nullptr, nullptr, 0, generalWalk};
  const cellsift::CompleteHooksScope scope(hooks);
  Case complete = c;
  complete.outputCount = 3;
  return call(&cellsift::completeEntry, complete);
}

std::string checkComplete(const Case& c, const standin::CallResult& r) {
  Case asked = c;
  asked.outputCount = 2;  // the inputs alone decide a usage error
  if (r.badFrees != 0) return std::to_string(r.badFrees) + " bad frees";
  if (isUsageError(asked))
    return r.console == kUsageLine && !r.raised && r.outputs.empty() ? "" : "no usage error";
  if (r.raised) {
    if (!r.outputs.empty()) return "outputs handed over after an error";
    if (r.hostRaised)
      return r.error.identifier == kHostMemoryErrorId ? "" : "host error " + r.error.identifier;
    if (r.error.identifier != kFormatErrorId)
      return "raised under the identifier '" + r.error.identifier + "'";
    return r.blocksLeft == 0 ? "" : "raised with blocks still live";
  }
  if (r.blocksLeft != 0 || r.arraysLeft != 0) return "returned with blocks or arrays left";
  if (!r.console.empty()) return "printed '" + printable(r.console) + "'";
  if (r.outputs.size() == 3) return checkCompleteSheet(r);
  if (r.outputs.size() != 2) return "returned " + std::to_string(r.outputs.size()) + " outputs";
  return checkOutputs(asked, r);  // the sheet list
}

}  // namespace fuzzcase
