/*
 * Turns a fuzz input into one plug-in call, makes that call and judges what came back. decode
 * reads a few leading bytes as the call's options and leaves the rest as the stream, and encode
 * writes the same layout, so a change to one needs the same change in the other. call builds the
 * input arrays from the Case and runs the entry, and checkResult compares the outcome with what
 * isUsageError predicts from the Case alone. The checks return an empty string when all is well
 * and otherwise a sentence naming the first broken rule. fingerprint and describe turn a result
 * into text, one for comparing and one for reading.
 */
#include "fuzz_case.h"

#include <cstring>
#include <vector>

#include "biff_records.h"

namespace fuzzcase {

namespace {

constexpr size_t kMaxDimension = 65536;  // rows and columns come from 16-bit fields
// The start of the line is enough to find a usage message among other console text; a call that
// must end in a usage error is held to the whole of kUsageLine instead.
constexpr const char* kUsageStart = "usage: ";

// The arrays that the two bits of the shape byte choose, for the stream and for the name.
constexpr Form kStreamForms[4] = {Form::Uint8Row, Form::DoubleColumn, Form::CharRow, Form::CellMatrix};
constexpr Form kNameForms[4] = {Form::CharRow, Form::CharMatrix, Form::DoubleColumn, Form::Uint8Row};
// Indexed by the integer value of a Form, so the order here has to follow the enumerators.
constexpr const char* kFormNames[] = {"uint8 row", "double", "char row", "char matrix", "cell matrix"};

// The inverse of the two tables above: the index that decode will look up again. A form the table
// lacks gets 0, so a CharMatrix stream is encoded as a uint8 row.
template <size_t N>
uint8_t codeOf(const Form (&forms)[N], Form form) {
  for (size_t i = 0; i < N; ++i) {
    if (forms[i] == form) return static_cast<uint8_t>(i);
  }
  return 0;
}

// The leading bytes of an input and where its stream begins.
struct Arguments {
  uint8_t flags = 0;
  uint8_t limit = 0;
  uint8_t shape = 0;
  size_t nameLength = 0;  // the name bytes' count, or the directory index
  size_t nameAt = 0;      // where the name's bytes start
  size_t streamAt = 0;
};

// Walks the layout once: flags, then the limit byte, the shape byte and the name, each present
// only if its flag is set, then the stream. The shape byte has to be read before the name, since
// its top two bits decide whether name bytes follow at all.
Arguments readArguments(const uint8_t* data, size_t size) {
  Arguments a;
  size_t at = 0;
  // Past the end of the input every option reads as 0, so even an empty input decodes to a valid
  // Case.
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  a.flags = next();
  if (a.flags & kLowLimitFlag) a.limit = next();
  if (a.flags & kShapeFlag) a.shape = next();
  const bool fromDirectory = (a.shape >> 6) != 0;
  if (a.flags & kSheetFlag) {
    a.nameLength = next();
    if (!fromDirectory) {
      // One length byte reaches 255; the long-name flag lifts the range to 256..511.
      if (a.flags & kLongNameFlag) a.nameLength += 256;
      const size_t available = at < size ? size - at : 0;
      // A length that runs past the input is cut to what is left, which keeps the name inside the
      // data and leaves an empty stream.
      if (a.nameLength > available) a.nameLength = available;
      a.nameAt = at;
      at += a.nameLength;
    }
  }
  a.streamAt = at < size ? at : size;
  return a;
}

// The name that a directory source picks from the stream: "" when it names no sheet.
std::string directoryName(std::string_view stream, const Shape& shape) {
  const std::vector<std::string> names = biffrec::sheetNames(stream);
  // Also keeps the modulo below from dividing by zero. With three names, index 5 picks names[2].
  if (names.empty()) return "";
  std::string name = names[shape.nameIndex % names.size()];
  if (shape.nameSource == NameSource::DirectoryLonger) name += "x";
  if (shape.nameSource == NameSource::DirectoryShorter && !name.empty()) name.pop_back();
  return name;
}

// An array of the form holding the bytes: a double array holds them at the start of its storage.
standin::ArrayPtr makeArray(Form form, std::string_view bytes) {
  // Uint8Row, the plain form, leaves the switch for the shared return at the end.
  switch (form) {
    case Form::Uint8Row:
      break;
    case Form::DoubleColumn: {
      // One double for each byte, so the storage is eight times the size of the text and the copy
      // fits. An empty view may have a null pointer, which memcpy must not be given, hence the
      // test.
      standin::ArrayPtr a = standin::makeDoubleMatrix(bytes.size(), 1);
      if (!bytes.empty()) std::memcpy(vxGetData(a.get()), bytes.data(), bytes.size());
      return a;
    }
    case Form::CharRow:
      return standin::makeCharRow(bytes);
    case Form::CharMatrix:
      // Two rows need an even count: 6 bytes make a 2x3 matrix, while 5 bytes fall back to a
      // single row.
      if (bytes.size() % 2 == 0) return standin::makeCharMatrix(2, bytes.size() / 2, bytes);
      return standin::makeCharRow(bytes);
    case Form::CellMatrix:
      // The bytes are not used: a cell matrix as the stream is a usage error by its class alone.
      return standin::ArrayPtr(vxCreateCellMatrix_730(1, 1));
  }
  return standin::makeUint8Row(bytes);
}

bool isNumeric(Form form) { return form == Form::Uint8Row || form == Form::DoubleColumn; }

std::string shapeOf(const vxArray* a) {
  return std::to_string(standin::rowsOf(a)) + "x" + std::to_string(standin::colsOf(a));
}

// A grid is made 0 x 0 when it has no cell, otherwise from a largest row and column.
std::string checkGridShape(const char* what, const vxArray* a) {
  const size_t rows = standin::rowsOf(a), cols = standin::colsOf(a);
  // Both dimensions must be zero or neither, so 0x3 is refused while 0x0 passes.
  if ((rows == 0) != (cols == 0))
    return std::string(what) + " is " + shapeOf(a) + ", neither empty nor a grid";
  if (rows > kMaxDimension || cols > kMaxDimension) return std::string(what) + " is " + shapeOf(a);
  return "";
}

}  // namespace

std::string checkOutputs(const Case& c, const standin::CallResult& r) {
  // Output counts 0 and 1 both expect one array, the numbers; only a count of 2 adds the cell
  // matrix.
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
    // A null element is a cell without text, which is allowed.
    if (cell == nullptr) continue;
    if (standin::classOf(cell) != standin::ArrayClass::Char) {
      return "cell " + std::to_string(i) + " of the cell matrix holds no string";
    }
    // No rows at all is accepted too, as an empty string may have that shape.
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
    // The backslash is escaped as well, as \x5c, so that an escape in the result can't be mistaken
    // for text that was in the input.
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

// True when a shape byte of 0 would say the same, which lets encode leave the byte out. The hooks
// are not tested because they travel in the flags byte, nor is nameIndex, which counts only for a
// directory source.
bool Shape::plain() const {
  return stream == Form::Uint8Row && name == Form::CharRow && extraInputs == 0 && !noInputs &&
         nameSource == NameSource::Bytes;
}

// The stream of the returned Case is a view into data, so the input must outlive the Case; the
// sheet name is a copy.
Case decode(const uint8_t* data, size_t size) {
  const Arguments a = readArguments(data, size);
  Case c;
  c.outputCount = a.flags & 0x03;
  // Three outputs count only together with a shape byte; without one the count becomes 0. encode
  // therefore writes a shape byte whenever it is asked for three.
  if (c.outputCount == 3 && !(a.flags & kShapeFlag)) c.outputCount = 0;
  // The byte counts KiB from one: 0 gives 1024 bytes and 255 gives 262144, so a limit of zero
  // can't arise.
  if (a.flags & kLowLimitFlag) c.memoryLimit = (uint64_t{a.limit} + 1) * 1024;
  c.shape.stream = kStreamForms[a.shape & 0x03];
  c.shape.name = kNameForms[(a.shape >> 2) & 0x03];
  // Two bits hold 0 to 2 extra inputs, and the value 3 stands for a call without any input.
  const int extra = (a.shape >> 4) & 0x03;
  c.shape.noInputs = extra == 3;
  c.shape.extraInputs = extra == 3 ? 0 : extra;
  c.shape.nameSource = static_cast<NameSource>(a.shape >> 6);
  c.shape.hooks = static_cast<CompleteHooksMode>(a.flags >> kHooksShift);
  if (a.streamAt < size)
    c.stream = std::string_view(reinterpret_cast<const char*>(data) + a.streamAt, size - a.streamAt);
  if (a.flags & kSheetFlag) {
    if (c.shape.nameSource == NameSource::Bytes) {
      c.sheet = std::string(reinterpret_cast<const char*>(data) + a.nameAt, a.nameLength);
    } else {
      // For a directory source nameLength holds the index byte. The stream must already be set
      // here, as the name is looked up in it; if no name is found the sheet is an empty string,
      // which still counts as an input.
      c.shape.nameIndex = static_cast<uint8_t>(a.nameLength);
      c.sheet = directoryName(c.stream, c.shape);
    }
  }
  return c;
}

size_t argumentBytes(const uint8_t* data, size_t size) { return readArguments(data, size).streamAt; }

// A limit that is the default or lies outside 1 to 256 KiB gets no byte, and one between whole KiB
// is rounded down: 1500 is written as 0 and read back as 1024. Names are cut to the 511 bytes the
// length can express.
std::string encode(int outputCount, const std::optional<std::string>& sheet, std::string_view stream,
                   uint64_t memoryLimit, const Shape& shape) {
  std::string out;
  uint8_t flags = static_cast<uint8_t>((outputCount & 0x03) | static_cast<int>(shape.hooks) << kHooksShift);
  const bool low = memoryLimit != kDefaultLimit && memoryLimit >= 1024 && memoryLimit <= 256 * 1024;
  if (low) flags |= kLowLimitFlag;
  const bool shaped = !shape.plain() || outputCount == 3;
  if (shaped) flags |= kShapeFlag;
  const bool fromDirectory = shape.nameSource != NameSource::Bytes;
  std::string name = fromDirectory ? std::string() : sheet.value_or("");
  if (name.size() > 511) name.resize(511);
  if (sheet) flags |= kSheetFlag;
  // A name of 300 bytes sets this flag and stores 300 & 0xFF = 44 as its length, which the reader
  // turns back into 44 + 256.
  if (name.size() >= 256) flags |= kLongNameFlag;
  out.push_back(static_cast<char>(flags));
  if (low) out.push_back(static_cast<char>(memoryLimit / 1024 - 1));
  if (shaped) {
    const int extra = shape.noInputs ? 3 : shape.extraInputs & 0x03;
    out.push_back(static_cast<char>(codeOf(kStreamForms, shape.stream) | codeOf(kNameForms, shape.name) << 2 |
                                    extra << 4 | static_cast<int>(shape.nameSource) << 6));
  }
  if (sheet) {
    out.push_back(static_cast<char>(fromDirectory ? shape.nameIndex : name.size() & 0xFF));
    out += name;
  }
  out.append(stream);
  return out;
}

// Has to agree with the list of inputs that call builds, since the usage prediction rests on this
// count.
int inputCount(const Case& c) {
  if (c.shape.noInputs) return 0;
  return 1 + (c.sheet ? 1 : 0) + c.shape.extraInputs;
}

// The name's form matters only with exactly two inputs. A stream and one extra input without a
// name is a usage error, but with two extras there are three inputs and none is predicted.
bool isUsageError(const Case& c) {
  const int inputs = inputCount(c);
  if (inputs == 0 || !isNumeric(c.shape.stream) || c.outputCount > 2) return true;
  // The second input is the name's array, or the first extra input (a uint8 row) when there is no name.
  const bool secondIsChar = c.sheet && (c.shape.name == Form::CharRow || c.shape.name == Form::CharMatrix);
  return inputs == 2 && !secondIsChar;
}

std::string checkResult(const Case& c, const standin::CallResult& r) {
  if (r.badFrees != 0) return std::to_string(r.badFrees) + " bad frees";
  if (isUsageError(c)) {
    if (r.raised) return "raised on a usage error";
    if (!r.outputs.empty()) return "outputs handed over on a usage error";
    if (r.blocksLeft != 0 || r.arraysLeft != 0) return "left blocks or arrays on a usage error";
    if (r.console != kUsageLine) return "printed '" + printable(r.console) + "' on a usage error";
    return "";
  }
  // An error of the host needs only the right identifier, and its live blocks are not judged; an
  // error raised by the plug-in must also carry a message and leave no block behind.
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
  // Other console output is accepted on a normal return.
  if (r.console.find(kUsageStart) != std::string::npos) return "printed the usage line for valid arguments";
  return checkOutputs(c, r);
}

standin::CallResult call(standin::PluginEntry entry, const Case& c) {
  // Owns the arrays until the plug-in has returned; inputs holds only borrowed pointers to them.
  std::vector<standin::ArrayPtr> arrays;
  arrays.push_back(makeArray(c.shape.stream, c.stream));
  if (c.sheet) arrays.push_back(makeArray(c.shape.name, *c.sheet));
  for (int i = 0; i < c.shape.extraInputs; ++i)
    arrays.push_back(standin::makeUint8Row(c.stream.substr(0, 8)));
  std::vector<const vxArray*> inputs;
  // The arrays are built in any case, and for a call without inputs they are simply not passed.
  if (!c.shape.noInputs) {
    for (const standin::ArrayPtr& a : arrays) inputs.push_back(a.get());
  }
  standin::CallOptions options;
  options.memoryLimit = c.memoryLimit;
  return standin::callPlugin(entry, c.outputCount, inputs, options);
}

namespace {

void appendArray(std::string& out, const vxArray* a) {
  if (a == nullptr) {
    out += "none;";
    return;
  }
  // Class and size come before the contents, so a 2x3 and a 3x2 array of the same bytes give
  // different text.
  out += std::to_string(static_cast<int>(standin::classOf(a))) + ":" + shapeOf(a) + ":";
  const size_t n = standin::rowsOf(a) * standin::colsOf(a);
  switch (standin::classOf(a)) {
    case standin::ArrayClass::Double:
      // Raw bytes compare bit for bit: equal NaNs match, while 0 and -0 differ.
      out.append(reinterpret_cast<const char*>(standin::doublesOf(a)), n * sizeof(double));
      break;
    case standin::ArrayClass::Char:
      out += standin::charText(a);
      break;
    case standin::ArrayClass::Uint8:
      out.append(static_cast<const char*>(vxGetData(a)), n);
      break;
    case standin::ArrayClass::Cell:
      for (size_t i = 0; i < n; ++i) {
        out += "[";
        appendArray(out, standin::cellAt(a, i));
        out += "]";
      }
      break;
    default:
      break;
  }
  out += ";";
}

}  // namespace

std::string fingerprint(const standin::CallResult& r) {
  std::string out = "outputs " + std::to_string(r.outputs.size()) + "\n";
  for (const auto& output : r.outputs) appendArray(out, output.get());
  out += "\nconsole " + r.console;
  // The two flags stand side by side: 00 is a normal return, 10 the plug-in's own error and 11 one
  // from the host.
  out += "\nraised " + std::to_string(r.raised) + std::to_string(r.hostRaised) + " " + r.error.identifier +
         " " + r.error.message;
  out += "\nleft " + std::to_string(r.blocksLeft) + " " + std::to_string(r.arraysLeft) + " " +
         std::to_string(r.badFrees);
  return out;
}

std::string describe(const Case& c, const standin::CallResult& r) {
  std::string out = "outputs " + std::to_string(c.outputCount) + ", ";
  if (!c.shape.plain()) {
    if (c.shape.noInputs) {
      out += "no input, ";
    } else {
      out += std::string("stream as ") + kFormNames[static_cast<int>(c.shape.stream)] + ", ";
      if (c.sheet) out += std::string("name as ") + kFormNames[static_cast<int>(c.shape.name)] + ", ";
      if (c.shape.extraInputs > 0) out += std::to_string(c.shape.extraInputs) + " inputs more, ";
    }
    if (c.shape.nameSource != NameSource::Bytes) out += "name from the directory, ";
  }
  // Indexed by the integer value of the hooks mode, so a new mode needs an entry here.
  constexpr const char* kHookNames[] = {"", "no hooks, ", "every hook, ", "decoder and facts, "};
  out += kHookNames[static_cast<int>(c.shape.hooks)];
  out += c.sheet ? "sheet '" + printable(*c.sheet) + "'" : std::string("no sheet");
  out += ", " + std::to_string(c.stream.size()) + " bytes, limit " + std::to_string(c.memoryLimit) + ": ";
  if (r.raised) {
    // Trailing newlines go first, or printable would show each as \x0a.
    std::string message = r.error.message;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return out + (r.hostRaised ? "host error " : "error ") + r.error.identifier + ": " + printable(message);
  }
  out += "returned";
  if (r.outputs.empty() && r.console.find(kUsageStart) != std::string::npos) out += " with the usage line";
  for (const auto& o : r.outputs) out += o ? " " + shapeOf(o.get()) : std::string(" none");
  return out;
}

}  // namespace fuzzcase
