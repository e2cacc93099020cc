#include "support/plugin_call.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

#include "host/host_api.h"

namespace plugintest {

namespace {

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

Outcome run(std::string_view stream, const Call& call) {
  standin::ArrayPtr bytes = standin::makeUint8Row(stream);
  standin::ArrayPtr name;
  std::vector<const vxArray*> inputs{bytes.get()};
  if (call.sheet) {
    name = standin::makeCharRow(*call.sheet);
    inputs.push_back(name.get());
  }
  standin::CallOptions options;
  options.memoryLimit = call.memoryLimit;
  Outcome o{standin::callPlugin(&vokFunction, call.outputs, inputs, options)};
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

std::string readError(int site) {
  return "Unknown error reading from file (" + std::to_string(site) + ").\n";
}

}  // namespace plugintest
