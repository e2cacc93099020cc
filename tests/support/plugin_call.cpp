#include "support/plugin_call.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "interface/complete_reading.h"
#include "interface/host_api.h"

namespace plugintest {

namespace {

// The shortest digits that read back as the same double, so 0.1 gives "0.1"; 64 bytes hold the
// longest such form.
std::string shortest(double v) {
  if (std::isnan(v)) return ".";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string shape(const vxArray* a) {
  return std::to_string(standin::rowsOf(a)) + "x" + std::to_string(standin::colsOf(a)) + ":";
}

}  // namespace

std::string renderNumbers(const vxArray* a) {
  if (a == nullptr) return "none";
  if (standin::classOf(a) != standin::ArrayClass::Double) return "not double";
  const size_t rows = standin::rowsOf(a), cols = standin::colsOf(a);
  const double* d = standin::doublesOf(a);
  std::string out = shape(a);
  for (size_t r = 0; r < rows; ++r) {
    out += r == 0 ? " " : "|";
    for (size_t c = 0; c < cols; ++c) {
      if (c != 0) out += ",";
      // With two rows, row 0 takes indexes 0 and 2: stored values 1, 3, 2, 4 render as "2x2:
      // 1,2|3,4".
      out += shortest(d[c * rows + r]);
    }
  }
  return out;
}

std::string renderTexts(const vxArray* a) {
  if (a == nullptr) return "none";
  if (standin::classOf(a) != standin::ArrayClass::Cell) return "not cell";
  const size_t rows = standin::rowsOf(a), cols = standin::colsOf(a);
  std::string out = shape(a);
  for (size_t r = 0; r < rows; ++r) {
    out += r == 0 ? " " : "|";
    for (size_t c = 0; c < cols; ++c) {
      if (c != 0) out += ",";
      const vxArray* cell = standin::cellAt(a, c * rows + r);
      out += cell == nullptr ? "." : "'" + standin::charText(cell) + "'";
    }
  }
  return out;
}

std::string Outcome::numbers() const { return renderNumbers(output(0)); }
std::string Outcome::texts() const { return renderTexts(output(1)); }

namespace {

// The kinds output as the command makes it: a 1 x (rows * cols) uint8 row.
vxArray* makeKindsRow(void*, size_t rows, size_t cols, uint8_t** bytes) {
  // Cell (r, c) of the sheet lands at r * cols + c, the index kinds() reads; with 3 columns, cell
  // (1, 0) is byte 3. The caller takes over the array.
  vxArray* kinds = standin::makeUint8Matrix(cols, rows).release();  // column by column: row by row
  *bytes = static_cast<uint8_t*>(vxGetData(kinds));
  return kinds;
}

Outcome runEntry(standin::PluginEntry entry, std::string_view stream, const Call& call) {
  standin::ArrayPtr bytes = standin::makeUint8Row(stream);
  standin::ArrayPtr name;
  std::vector<const vxArray*> inputs{bytes.get()};
  // Without a sheet name the entry gets one input; an empty name still goes in as a second. The
  // inputs are raw pointers, so bytes and name must outlive the call.
  if (call.sheet) {
    name = standin::makeCharRow(*call.sheet);
    inputs.push_back(name.get());
  }
  standin::CallOptions options;
  options.memoryLimit = call.memoryLimit;
  Outcome o;
  o.result = standin::callPlugin(entry, call.outputs, inputs, options);
  // A host error (memory) ends the call where the plug-in cannot release; the host takes those back.
  if (!o.result.hostRaised) {
    EXPECT_EQ(o.result.blocksLeft, 0u) << "the call left host blocks live";
  }
  // After a raise, arrays made so far stay with the host, which frees them; after a return none may be left.
  if (!o.result.raised) {
    EXPECT_EQ(o.result.arraysLeft, 0u) << "the call left host arrays behind";
  }
  EXPECT_EQ(o.result.badFrees, 0u) << "the call freed what it did not own";
  return o;
}

}  // namespace

Outcome run(std::string_view stream, const Call& call) { return runEntry(&vokFunction, stream, call); }
Outcome runGeneralWalk(std::string_view stream, const Call& call) {
  return runEntry(&cellsift::generalWalkEntry, stream, call);
}

std::string Outcome::kinds() const {
  const vxArray* n = output(0);
  const vxArray* k = output(2);
  // The kinds are read with the size of the numbers output, so both outputs are needed.
  if (n == nullptr || k == nullptr) return "none";
  const size_t rows = standin::rowsOf(n), cols = standin::colsOf(n);
  const auto* bytes = static_cast<const uint8_t*>(vxGetData(k));
  std::string out = shape(n);
  for (size_t r = 0; r < rows; ++r) {
    out += r == 0 ? " " : "|";
    // Codes 0 to 6 pick their letter; 7 and above show as '?', which keeps the index inside the
    // string.
    for (size_t c = 0; c < cols; ++c)
      out += static_cast<char>("-ndtbeu?"[std::min<uint8_t>(bytes[r * cols + c], 7)]);
  }
  return out;
}

namespace {

struct TakenText {
  size_t row, col;
  std::string text;
};

// Copies the text, so the list does not depend on the pointer once the hook returns.
void takeText(void* context, size_t row, size_t col, const char* utf8, size_t bytes) {
  static_cast<std::vector<TakenText>*>(context)->push_back({row, col, std::string(utf8, bytes)});
}

}  // namespace

Outcome runComplete(std::string_view stream, const std::optional<std::string>& sheet, bool textsByHook,
                    uint32_t place, bool generalWalk) {
  // The hook fills o.facts rather than result.facts, because assigning runEntry's outcome replaces
  // the whole of result.
  Outcome o;
  std::vector<TakenText> taken;
  const cellsift::CompleteHooks hooks{
      &taken, &makeKindsRow, nullptr, &o.facts, textsByHook ? &takeText : nullptr, place, generalWalk,
      false,  nullptr,       nullptr, nullptr};
  Outcome result;
  {
    const cellsift::CompleteHooksScope scope(hooks);
    result = runEntry(&cellsift::completeEntry, stream, Call{3, sheet, 0});
  }
  result.facts = o.facts;
  // A call that gave no third output is left as it is, with no matrix built.
  if (textsByHook && result.output(2) != nullptr) {
    const vxArray* texts = result.output(1);
    if (texts == nullptr || standin::rowsOf(texts) != 0 || standin::colsOf(texts) != 0)
      result.hookFaults += "the texts output is not 0 x 0; ";
    const size_t rows = standin::rowsOf(result.output(0)), cols = standin::colsOf(result.output(0));
    vxArray* matrix = vxCreateCellMatrix_730(rows, cols);
    for (const TakenText& t : taken) {
      if (t.row >= rows || t.col >= cols) {
        result.hookFaults += "a text outside the sheet; ";
        continue;
      }
      // A filled cell means the hook already gave this one; the first text stays and the repeat is
      // only reported.
      if (standin::cellAt(matrix, t.col * rows + t.row) != nullptr) {
        result.hookFaults += "a cell given twice; ";
        continue;
      }
      vxSetCell_730(matrix, t.col * rows + t.row, vxCreateString(t.text.c_str()));
    }
    // The matrix replaces the empty second output after runEntry has done its leak checks, so they
    // do not count it.
    result.result.outputs[1].reset(matrix);
  }
  return result;
}

std::string readError(int site) {
  return "Unknown error reading from file (" + std::to_string(site) + ").\n";
}

}  // namespace plugintest
