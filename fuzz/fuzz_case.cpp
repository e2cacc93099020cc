#include "fuzz_case.h"

#include <vector>

namespace fuzzcase {

namespace {

constexpr size_t kMaxDimension = 65536;  // rows and columns come from 16-bit fields
constexpr const char* kUsageStart = "usage: ";

std::string shapeOf(const vxArray* a) {
  return std::to_string(standin::rowsOf(a)) + "x" + std::to_string(standin::colsOf(a));
}

// A grid is made 0 x 0 when it has no cell, otherwise from a largest row and column.
std::string checkGridShape(const char* what, const vxArray* a) {
  const size_t rows = standin::rowsOf(a), cols = standin::colsOf(a);
  if ((rows == 0) != (cols == 0))
    return std::string(what) + " is " + shapeOf(a) + ", neither empty nor a grid";
  if (rows > kMaxDimension || cols > kMaxDimension) return std::string(what) + " is " + shapeOf(a);
  return "";
}

std::string checkOutputs(const Case& c, const standin::CallResult& r) {
  const size_t expected = c.outputCount == 2 ? 2 : 1;
  if (r.outputs.size() != expected) {
    return "returned " + std::to_string(r.outputs.size()) + " outputs for an output count of " +
           std::to_string(c.outputCount);
  }
  const vxArray* numbers = r.outputs[0].get();
  if (numbers == nullptr) return "the first output is missing";
  if (standin::classOf(numbers) != standin::ArrayClass::Double) return "the first output is no double matrix";
  if (std::string p = checkGridShape("the double matrix", numbers); !p.empty()) return p;
  if (expected == 1) return "";

  const vxArray* texts = r.outputs[1].get();
  if (texts == nullptr) return "the second output is missing";
  if (standin::classOf(texts) != standin::ArrayClass::Cell) return "the second output is no cell matrix";
  if (std::string p = checkGridShape("the cell matrix", texts); !p.empty()) return p;
  const size_t cells = standin::rowsOf(texts) * standin::colsOf(texts);
  for (size_t i = 0; i < cells; ++i) {
    const vxArray* cell = standin::cellAt(texts, i);
    if (cell == nullptr) continue;
    if (standin::classOf(cell) != standin::ArrayClass::Char) {
      return "cell " + std::to_string(i) + " of the cell matrix holds no string";
    }
    if (standin::rowsOf(cell) > 1) return "cell " + std::to_string(i) + " holds a string of several rows";
  }
  return "";
}

// Bytes outside printable ASCII as \xHH, and no more than 120 characters of a long text.
std::string printable(std::string_view text) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size() && i < 120; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out.push_back(static_cast<char>(b));
    } else {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  if (text.size() > 120) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace

Case decode(const uint8_t* data, size_t size) {
  Case c;
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  const uint8_t flags = next();
  c.outputCount = (flags & 0x03) % 3;
  if (flags & kLowLimitFlag) c.memoryLimit = (uint64_t{next()} + 1) * 1024;
  if (flags & kSheetFlag) {
    size_t length = next();
    if (flags & kLongNameFlag) length += 256;
    const size_t available = at < size ? size - at : 0;
    if (length > available) length = available;
    c.sheet = std::string(reinterpret_cast<const char*>(data) + at, length);
    at += length;
  }
  if (at < size) c.stream = std::string_view(reinterpret_cast<const char*>(data) + at, size - at);
  return c;
}

std::string encode(int outputCount, const std::optional<std::string>& sheet, std::string_view stream,
                   uint64_t memoryLimit) {
  std::string out;
  uint8_t flags = static_cast<uint8_t>(outputCount & 0x03);
  const bool low = memoryLimit != kDefaultLimit && memoryLimit >= 1024 && memoryLimit <= 256 * 1024;
  if (low) flags |= kLowLimitFlag;
  std::string name = sheet.value_or("");
  if (name.size() > 511) name.resize(511);
  if (sheet) flags |= kSheetFlag;
  if (name.size() >= 256) flags |= kLongNameFlag;
  out.push_back(static_cast<char>(flags));
  if (low) out.push_back(static_cast<char>(memoryLimit / 1024 - 1));
  if (sheet) {
    out.push_back(static_cast<char>(name.size() & 0xFF));
    out += name;
  }
  out.append(stream);
  return out;
}

std::string checkResult(const Case& c, const standin::CallResult& r) {
  if (r.badFrees != 0) return std::to_string(r.badFrees) + " bad frees";
  if (r.raised) {
    if (!r.outputs.empty()) return "outputs handed over after an error";
    if (r.hostRaised) {
      if (r.error.identifier != kHostMemoryErrorId) {
        return "host error " + r.error.identifier + ": " + r.error.message;
      }
      return "";
    }
    if (r.error.identifier != kFormatErrorId)
      return "raised under the identifier '" + r.error.identifier + "'";
    if (r.error.message.empty()) return "raised with an empty message";
    if (r.blocksLeft != 0) return "raised with " + std::to_string(r.blocksLeft) + " blocks still live";
    return "";
  }
  if (r.blocksLeft != 0) return "returned with " + std::to_string(r.blocksLeft) + " blocks still live";
  if (r.arraysLeft != 0) return "returned with " + std::to_string(r.arraysLeft) + " arrays not handed over";
  if (r.console.find(kUsageStart) != std::string::npos) return "printed the usage line for valid arguments";
  return checkOutputs(c, r);
}

standin::CallResult call(standin::PluginEntry entry, const Case& c) {
  standin::ArrayPtr bytes = standin::makeUint8Row(c.stream);
  standin::ArrayPtr name;
  std::vector<const vxArray*> inputs{bytes.get()};
  if (c.sheet) {
    name = standin::makeCharRow(*c.sheet);
    inputs.push_back(name.get());
  }
  standin::CallOptions options;
  options.memoryLimit = c.memoryLimit;
  return standin::callPlugin(entry, c.outputCount, inputs, options);
}

std::string describe(const Case& c, const standin::CallResult& r) {
  std::string out = "outputs " + std::to_string(c.outputCount) + ", ";
  out += c.sheet ? "sheet '" + printable(*c.sheet) + "'" : std::string("no sheet");
  out += ", " + std::to_string(c.stream.size()) + " bytes, limit " + std::to_string(c.memoryLimit) + ": ";
  if (r.raised) {
    std::string message = r.error.message;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return out + (r.hostRaised ? "host error " : "error ") + r.error.identifier + ": " + printable(message);
  }
  out += "returned";
  for (const auto& o : r.outputs) out += o ? " " + shapeOf(o.get()) : std::string(" none");
  return out;
}

}  // namespace fuzzcase
