// The complete reading's fuzz case: its call with the hooks of the case's mode, and
// its checks (fuzz_case.h).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "biff/messages.h"
#include "fuzz_case.h"
#include "interface/complete_reading.h"

namespace fuzzcase {

namespace {

// Hands the reading its kinds buffer, with the sheet's dimensions swapped so that column-major
// storage runs along the sheet's rows. For a 2 x 3 sheet it makes a 3 x 2 array, where row 1,
// column 0 lies at byte 3. `release` gives up ownership, so the array belongs to whoever called
// the hook.
vxArray* makeKindsRow(void*, size_t rows, size_t cols, uint8_t** bytes) {
  vxArray* kinds = standin::makeUint8Matrix(cols, rows).release();  // column by column: row by row
  *bytes = static_cast<uint8_t*>(vxGetData(kinds));
  return kinds;
}

// One byte, one character: ASCII as it stands, any other byte three UTF-8 bytes,
// so that every text fills the room the plug-in gives (three bytes a character).
size_t putDecoded(uint8_t byte, char* out) {
  if (byte < 0x80) {
    out[0] = static_cast<char>(byte);
    return 1;
  }
  const uint32_t cp = 0x0880 + (byte & 0x7F);
  out[0] = static_cast<char>(0xE0 | (cp >> 12));
  out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return 3;
}

size_t decodeBytes(void*, uint16_t, const uint8_t* bytes, size_t count, char* out, size_t capacity) {
  size_t written = 0;
  char character[3];
  for (size_t i = 0; i < count; ++i) {
    const size_t n = putDecoded(bytes[i], character);
    if (written + n > capacity) break;  // never, with the room the plug-in gives
    std::memcpy(out + written, character, n);
    written += n;
  }
  return written;
}

void takeText(void* context, size_t row, size_t col, const char* utf8, size_t bytes) {
  auto& texts = *static_cast<std::vector<HookText>*>(context);
  // The text is NUL-terminated, and its length is the bytes given.
  const bool terminated = utf8[bytes] == '\0' && std::strlen(utf8) == bytes;
  texts.push_back({row, col, terminated ? std::string(utf8, bytes) : std::string("\xFF unterminated")});
}

bool hasKinds(CompleteHooksMode mode) {
  return mode == CompleteHooksMode::Kinds || mode == CompleteHooksMode::All;
}

// One call of the complete reading with the mode's hooks (none: hooks that are all
// null, as the reading takes a call without hooks), the fast walks off by
// `generalWalk`.
CompleteCall callWithHooks(const Case& c, int outputCount, bool generalWalk = false) {
  CompleteCall out;
  const CompleteHooksMode mode = c.shape.hooks;
  cellsift::CompleteHooks hooks{};
  hooks.context = &out.hookTexts;
  if (hasKinds(mode)) hooks.makeKinds = &makeKindsRow;
  if (hasDecoder(mode)) {
    hooks.decode = &decodeBytes;
    hooks.facts = &out.facts;
    out.facts = {-2, 0xFFFF, true, true, -1, {}};  // not what a call leaves
  }
  if (mode == CompleteHooksMode::All) hooks.text = &takeText;
  if (mode == CompleteHooksMode::None) hooks.context = nullptr;
  hooks.generalWalk = generalWalk;
  hooks.decrypted = c.decrypted;
  const cellsift::CompleteHooksScope scope(hooks);
  Case complete = c;
  complete.outputCount = outputCount;
  out.result = call(&cellsift::completeEntry, complete);
  out.sheet = c.sheet;
  return out;
}

// A sheet list: a column of 0s and 1s beside a column of names, every one there.
bool isSheetList(const standin::CallResult& r) {
  if (r.outputs.size() != 2 || r.outputs[0] == nullptr || r.outputs[1] == nullptr) return false;
  const vxArray* flags = r.outputs[0].get();
  const vxArray* names = r.outputs[1].get();
  if (standin::classOf(flags) != standin::ArrayClass::Double ||
      standin::classOf(names) != standin::ArrayClass::Cell)
    return false;
  const size_t n = standin::rowsOf(flags);
  if (n == 0 || standin::colsOf(flags) != 1 || standin::rowsOf(names) != n || standin::colsOf(names) != 1)
    return false;
  for (size_t i = 0; i < n; ++i) {
    const double flag = standin::doublesOf(flags)[i];
    const vxArray* name = standin::cellAt(names, i);
    if ((flag != 0 && flag != 1) || name == nullptr || standin::classOf(name) != standin::ArrayClass::Char)
      return false;
  }
  return true;
}

// The names of the complete reading's sheet list, read with the case's hooks.
bool readSheetList(const Case& c, std::vector<std::string>& names) {
  Case list = c;
  list.sheet.reset();
  list.shape.extraInputs = 0;
  list.shape.noInputs = false;
  list.outputCount = 2;
  if (isUsageError(list)) return false;
  const CompleteCall listed = callWithHooks(list, 3);
  if (listed.result.raised || !isSheetList(listed.result)) return false;
  const vxArray* column = listed.result.outputs[1].get();
  for (size_t i = 0; i < standin::rowsOf(column); ++i)
    names.push_back(standin::charText(standin::cellAt(column, i)));
  return true;
}

// A sheet's outputs: numbers and texts (or the text hook's texts) of one size, and
// the kinds, where the mode makes them, for each cell, agreeing with them.
std::string checkCompleteSheet(const CompleteCall& call, bool withKinds, bool textHook) {
  const standin::CallResult& r = call.result;
  const vxArray* numbers = r.outputs[0].get();
  const vxArray* texts = r.outputs[1].get();
  const vxArray* kinds = withKinds ? r.outputs[2].get() : nullptr;
  if (numbers == nullptr || texts == nullptr || (withKinds && kinds == nullptr))
    return "an output of the sheet is missing";
  if (standin::classOf(numbers) != standin::ArrayClass::Double ||
      standin::classOf(texts) != standin::ArrayClass::Cell ||
      (withKinds && standin::classOf(kinds) != standin::ArrayClass::Uint8))
    return "the sheet's outputs are of the wrong classes";
  const size_t rows = standin::rowsOf(numbers), cols = standin::colsOf(numbers);
  if (textHook && (standin::rowsOf(texts) != 0 || standin::colsOf(texts) != 0))
    return "the texts are an output, and the text hook takes them";
  if (!textHook && (standin::rowsOf(texts) != rows || standin::colsOf(texts) != cols))
    return "numbers and texts differ in size";
  if (withKinds && standin::rowsOf(kinds) * standin::colsOf(kinds) != rows * cols)
    return "the kinds do not cover the sheet";
  // The text hook's texts, each once, inside the sheet.
  std::vector<const std::string*> hookText(textHook ? rows * cols : 0, nullptr);
  for (const HookText& t : call.hookTexts) {
    if (t.row >= rows || t.col >= cols) return "the text hook was given a text outside the sheet";
    if (t.text == "\xFF unterminated") return "the text hook was given a text without its terminator";
    const std::string*& slot = hookText[t.row * cols + t.col];
    if (slot != nullptr) return "the text hook was given two texts of one cell";
    slot = &t.text;
  }
  const auto* kind = withKinds ? static_cast<const uint8_t*>(vxGetData(kinds)) : nullptr;
  const double* number = standin::doublesOf(numbers);
  for (size_t r0 = 0; r0 < rows; ++r0) {
    for (size_t c0 = 0; c0 < cols; ++c0) {
      const double v = number[c0 * rows + r0];
      const bool hasText =
          textHook ? hookText[r0 * cols + c0] != nullptr : standin::cellAt(texts, c0 * rows + r0) != nullptr;
      const std::string at = " at row " + std::to_string(r0) + ", column " + std::to_string(c0);
      if (!textHook && hasText &&
          standin::classOf(standin::cellAt(texts, c0 * rows + r0)) != standin::ArrayClass::Char)
        return "a text that is no string" + at;
      if (kind == nullptr) {
        if (hasText && !std::isnan(v)) return "a number and a text in one cell" + at;
        continue;
      }
      const uint8_t k = kind[r0 * cols + c0];
      if (k > cellsift::kKindLast) return "kind " + std::to_string(k) + at;
      if (hasText != (k == cellsift::kKindText)) return "a text where the kind says none, or none" + at;
      const bool numeric = k == cellsift::kKindNumber || k == cellsift::kKindDate ||
                           k == cellsift::kKindDuration || k == cellsift::kKindBool ||
                           k == cellsift::kKindError;
      if (!numeric && v == v) return "a number where the kind says none" + at;
      if (k == cellsift::kKindBool && v != 0 && v != 1) return "a truth value other than 0 and 1" + at;
      if (k == cellsift::kKindError && !(v >= 0 && v <= 255)) return "an error code outside a byte" + at;
    }
  }
  return "";
}

}  // namespace

bool hasDecoder(CompleteHooksMode mode) {
  return mode == CompleteHooksMode::All || mode == CompleteHooksMode::DecodeAndFacts;
}

std::string hookDecoded(std::string_view bytes) {
  std::string out(3 * bytes.size(), '\0');
  size_t n = 0;
  for (const char b : bytes) n += putDecoded(static_cast<uint8_t>(b), out.data() + n);
  out.resize(n);
  return out;
}

std::string latin1Decoded(std::string_view bytes) {
  std::string out;
  for (const char b : bytes) {
    const auto c = static_cast<uint8_t>(b);
    if (c < 0x80) {
      out.push_back(b);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

CompleteCall callComplete(const Case& c, const CompleteCall* listedBy, bool generalWalk) {
  // Three outputs, and for a case that asks the exact reading for three (its usage
  // error), two: the complete reading's usage error.
  const int outputCount = c.outputCount == 3 ? 2 : 3;
  Case named = c;
  bool listed = false;
  std::vector<std::string> names;
  if (c.sheet && c.shape.nameSource != NameSource::Bytes) {
    if (listedBy != nullptr) {
      listed = listedBy->listed;
      names = listedBy->names;
    } else {
      listed = readSheetList(c, names);
    }
    if (listed) {
      std::string name = names[c.shape.nameIndex % names.size()];
      if (c.shape.nameSource == NameSource::DirectoryLonger) name += "x";
      if (c.shape.nameSource == NameSource::DirectoryShorter && !name.empty()) name.pop_back();
      named.sheet = name;
    }
  }
  CompleteCall out = callWithHooks(named, outputCount, generalWalk);
  out.listed = listed;
  out.names = std::move(names);
  return out;
}

std::string checkComplete(const Case& c, const CompleteCall& call) {
  const standin::CallResult& r = call.result;
  Case asked = c;
  asked.outputCount =
      2;  // the inputs alone decide a usage error, or the three outputs asked of the exact one
  if (r.badFrees != 0) return std::to_string(r.badFrees) + " bad frees";
  if (isUsageError(asked) || c.outputCount == 3)
    return r.console == kUsageLine && !r.raised && r.outputs.empty() ? "" : "no usage error";
  if (r.raised) {
    // It prints nothing, even before an error.
    if (!r.console.empty()) return "printed '" + printable(r.console) + "' before its error";
    if (!r.outputs.empty()) return "outputs handed over after an error";
    if (r.hostRaised)
      return r.error.identifier == kHostMemoryErrorId ? "" : "host error " + r.error.identifier;
    if (r.error.identifier != kFormatErrorId)
      return "raised under the identifier '" + r.error.identifier + "'";
    return r.blocksLeft == 0 ? "" : "raised with blocks still live";
  }
  if (r.blocksLeft != 0 || r.arraysLeft != 0) return "returned with blocks or arrays left";
  if (!r.console.empty()) return "printed '" + printable(r.console) + "'";
  if (hasDecoder(c.shape.hooks)) {
    const int32_t v = call.facts.biffVersion;
    if (v == -2) return "the workbook's facts were not filled in";
    if (v != -1 && v != 2 && v != 3 && v != 4 && v != 7 && v != 8)
      return "the facts give BIFF version " + std::to_string(v);
  }
  const bool withKinds = hasKinds(c.shape.hooks);
  const bool textHook = c.shape.hooks == CompleteHooksMode::All;
  if (withKinds && r.outputs.size() == 3) return checkCompleteSheet(call, true, textHook);
  if (r.outputs.size() != 2) return "returned " + std::to_string(r.outputs.size()) + " outputs";
  if (!withKinds && !isSheetList(r)) return checkCompleteSheet(call, false, textHook);
  if (!call.hookTexts.empty()) return "the text hook was given texts for a sheet list";
  return checkOutputs(asked, r);  // the sheet list
}

std::string fingerprint(const CompleteCall& call) {
  std::string out = fingerprint(call.result);
  std::vector<const HookText*> texts;
  for (const HookText& t : call.hookTexts) texts.push_back(&t);
  // The hook is given the texts in no set order: by cell.
  std::sort(texts.begin(), texts.end(), [](const HookText* a, const HookText* b) {
    return a->row != b->row ? a->row < b->row : a->col < b->col;
  });
  out += "\nhook texts";
  for (const HookText* t : texts)
    out += " " + std::to_string(t->row) + "," + std::to_string(t->col) + ":" + t->text;
  out += "\nfacts " + std::to_string(call.facts.biffVersion) + " " + std::to_string(call.facts.codePage) +
         " " + std::to_string(call.facts.date1904);
  return out;
}

}  // namespace fuzzcase
