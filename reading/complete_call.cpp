/*
 * Runs one complete reading of a workbook stream through the plug-in's entry and turns its result
 * or refusal into something callers can use. readSheet puts a HookContext on its stack and
 * installs hooks over it. During the call, the core calls back through them to decode texts,
 * obtain the kinds and XF buffers, and hand over formats, texts and details. The CompleteRead that
 * comes back owns the outputs and formats, and its methods tell a sheet from a sheet list by the
 * outputs. Refusals are recognised by matching the error text against the plug-in's message
 * formats.
 */
#include "reading/complete_call.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "biff/messages.h"
#include "biff/record_table.h"
#include "reading/sheet_grids.h"
#include "reading/text_codec.h"

namespace cellsift::reading {
namespace {

// What the hooks of one call share: the decoder of the code page met last.
struct HookContext {
  uint16_t codePage = 0;
  std::unique_ptr<TextDecoder> decoder;
  std::string scratch;
  // Keeps the last unknown code page met, even when the decoder has since changed to a known one;
  // readSheet copies it to the result.
  uint16_t unknownCodePage = 0;
  TextHook texts{nullptr, nullptr};
  DetailsCollector* details = nullptr;
  ShownFormats* shown = nullptr;
};

// Installed only when the caller asked for details, so `details` is not null here; takeText relies
// on its own condition in the same way.
void takeDetail(void* context, const cellsift::DetailRecord& record) {
  static_cast<HookContext*>(context)->details->add(record);
}

void takeFormat(void* context, uint16_t index, const char* utf8, size_t bytes) {
  static_cast<HookContext*>(context)->shown->formats.addFormat(index, std::string_view(utf8, bytes));
}

// The return value tells the core whether to hand over each number's XF. The XF table is stored
// first, because anyEraDates is asked of the formats as they then stand.
bool takeXfFormats(void* context, const uint16_t* formats, size_t count) {
  ShownFormats& shown = *static_cast<HookContext*>(context)->shown;
  shown.formats.setXfFormats(formats, count);
  // Every cell's, or where an era date must be told from the other dates (the
  // core hands them over for a duration itself).
  return shown.everyCell || shown.formats.anyEraDates();
}

// Gives the core a zeroed buffer to fill, which the vector goes on owning. The pointer holds only
// until the vector is next assigned, and a cell that the core leaves alone keeps XF 0.
uint16_t* makeXfs(void* context, size_t rows, size_t cols) {
  std::vector<uint16_t>& xfs = static_cast<HookContext*>(context)->shown->xfs;
  xfs.assign(rows * cols, 0);
  return xfs.data();
}

void takeText(void* context, size_t row, size_t col, const char* utf8, size_t bytes) {
  const TextHook& texts = static_cast<HookContext*>(context)->texts;
  texts.take(texts.context, row, col, utf8, bytes);
}

// Ownership of the array passes to the core with release(); `bytes` points into that same array.
// With the dimensions swapped, the cell at row 2, column 3 (from 0) of a sheet 10 columns wide is
// byte 2 * 10 + 3 = 23.
vxArray* makeKinds(void*, size_t rows, size_t cols, uint8_t** bytes) {
  vxArray* kinds = standin::makeUint8Matrix(cols, rows).release();  // zeroed; column by column: row by row
  *bytes = static_cast<uint8_t*>(vxGetData(kinds));
  return kinds;
}

// BIFF2-7 texts: from the workbook's code page to UTF-8 over iconv; a code page
// that the command does not know is read as Windows-1252.
size_t decode(void* context, uint16_t codePage, const uint8_t* bytes, size_t count, char* out,
              size_t capacity) {
  auto& hooks = *static_cast<HookContext*>(context);
  // The null test is needed besides the comparison: `codePage` starts at 0, so a first text with
  // code page 0 would otherwise find no decoder. Texts that keep to one code page share one
  // decoder.
  if (hooks.decoder == nullptr || hooks.codePage != codePage) {
    hooks.codePage = codePage;
    hooks.decoder = std::make_unique<TextDecoder>();
    const char* charset = iconvNameForCodePage(codePage);
    // Code page 0 also falls back to CP1252 when it has no charset name, but is not recorded,
    // since 0 stands for "none met".
    if (charset == nullptr && codePage != 0) hooks.unknownCodePage = codePage;
    if (charset == nullptr || !hooks.decoder->open(charset)) hooks.decoder->open("CP1252");
  }
  hooks.scratch.clear();
  const std::string_view text(reinterpret_cast<const char*>(bytes), count);
  // Code page 1200 names UTF-16, which a BIFF2-7 text cannot be: its writer keeps
  // texts one byte a character, but a text with characters past Latin-1 as UTF-16LE
  // bytes, which shows in its zero bytes (no one-byte text has them).
  if (codePage == 1200 && count % 2 == 0 && text.find('\0') != std::string_view::npos) {
    hooks.scratch = utf8FromUtf16le(text);
  } else {
    // Takes the code page 1200 texts of odd length or without a zero byte too. The decoder adds to
    // `scratch`, which is why it is cleared above.
    hooks.decoder->append(text, hooks.scratch);
  }
  // With room for 4 bytes, "abc" and a two-byte character make 5: n starts at 4, byte 4 is a
  // continuation byte (10xxxxxx), so n drops to 3 and only "abc" is copied. A text that fits whole
  // skips the loop, so scratch[n] is never read past the end.
  size_t n = hooks.scratch.size() < capacity ? hooks.scratch.size() : capacity;
  // Cut at a character's start, never inside one.
  while (n < hooks.scratch.size() && n > 0 && (static_cast<uint8_t>(hooks.scratch[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, hooks.scratch.data(), n);
  return n;
}

}  // namespace

std::vector<std::string> CompleteRead::names() const {
  std::vector<std::string> out;
  if (!gaveList() || result.outputs[1] == nullptr) return out;
  const vxArray* list = result.outputs[1].get();
  out.resize(standin::rowsOf(list) * standin::colsOf(list));
  for (size_t i = 0; i < out.size(); ++i) {
    // A null cell leaves an empty name in its place, so that positions still match the sheet list
    // and twoByteNames().
    const vxArray* cell = standin::cellAt(list, i);
    if (cell != nullptr) charBytes(cell, out[i]);
  }
  return out;
}

std::vector<bool> CompleteRead::twoByteNames() const {
  std::vector<bool> out;
  if (!gaveList() || result.outputs[0] == nullptr) return out;
  const vxArray* flags = result.outputs[0].get();
  const double* values = standin::doublesOf(flags);
  for (size_t i = 0; i < standin::rowsOf(flags) * standin::colsOf(flags); ++i) out.push_back(values[i] != 0);
  return out;
}

// True when `text` is what the plug-in's printf `format` gives: its literal
// parts as they stand, a number for each %d or %u and any text for each %s.
bool isMessage(std::string_view text, std::string_view format) {
  while (!format.empty()) {
    if (format.size() >= 2 && format[0] == '%' && (format[1] == 'd' || format[1] == 'u')) {
      // A minus sign is accepted for %u as for %d, but needs a digit after it. All digits in a row
      // are taken: "-12 rows" loses three characters and " rows" goes on to the next part.
      size_t digits = text.starts_with('-') ? 1 : 0;
      const size_t first = digits;
      while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
      if (digits == first) return false;
      text.remove_prefix(digits);
      format.remove_prefix(2);
    } else if (format.size() >= 2 && format[0] == '%' && format[1] == 's') {
      format.remove_prefix(2);
      // Tries each length for the %s, shortest first, since the inserted text may itself hold the
      // literal that follows. For "%s' x" and "it's' x", taking 2 characters fails at the "s", and
      // taking 4 leaves "' x", which matches. Taking the whole text is tried too, for a %s that
      // ends the format.
      for (size_t taken = 0; taken <= text.size(); ++taken) {
        if (isMessage(text.substr(taken), format)) return true;
      }
      return false;
    } else {
      if (text.empty() || text[0] != format[0]) return false;
      text.remove_prefix(1);
      format.remove_prefix(1);
    }
  }
  return text.empty();
}

namespace {

// A read that stops short: the stream ends inside a record, or a record's
// fields go past its end.
constexpr const char* kCutMessages[] = {cellsift::kRecordIdUnreadableMessage,
                                        cellsift::kRecordLengthUnreadableMessage, cellsift::kMulRkSpanFormat,
                                        cellsift::kReadErrorFormat, cellsift::kNoDataMessage};

}  // namespace

bool isReadFailure(std::string_view message) {
  for (const std::string_view format : kCutMessages) {
    if (isMessage(message, format)) return true;
  }
  return false;
}

// Only errors with the plug-in's own identifier are reworded; the tests below then go by message
// text alone.
std::optional<RefusalWords> refusalWords(const standin::HostError& error, const std::string& subject) {
  if (error.identifier != cellsift::kFormatErrorId) return std::nullopt;
  const std::string_view message = error.message;
  if (message == cellsift::kEncryptedMessage)
    return RefusalWords{"cellsift:encrypted",
                        subject + " is encrypted (password-protected); cellsift cannot read it"};
  if (isMessage(message, cellsift::kSheetNotFoundFormat)) {
    // Both must equal the literal parts of kSheetNotFoundFormat, as the name is cut out by their
    // lengths: 18 characters before and 13 after, so a 35-character message holds a 4-character
    // name.
    const std::string_view prefix = "Requested sheet: '", suffix = "' not found.\n";
    const std::string_view name =
        message.substr(prefix.size(), message.size() - prefix.size() - suffix.size());
    return RefusalWords{"cellsift:noSuchSheet", subject + " has no sheet '" + std::string(name) + "'"};
  }
  if (message == cellsift::kStreamTooLargeMessage)
    return RefusalWords{"cellsift:tooLarge",
                        subject + " holds a workbook stream of 2 GB or more, which cellsift cannot read"};
  std::string why;
  // Must come before isReadFailure, which also accepts this message and would give the more
  // general reason.
  if (message == cellsift::kNoDataMessage) {
    why = "the stream ends before any sheet: it looks damaged or truncated";
  } else if (isReadFailure(message)) {
    why = "the stream ends inside a record, or a record cannot be read whole: it looks damaged or truncated";
  } else if (message == cellsift::kRecordLengthMessage) {
    why = "a record is shorter than its kind's fields: it looks damaged";
  } else if (isMessage(message, cellsift::kMulRkSizeFormat)) {
    why = "a MULRK record's length holds no whole number of cells: it looks damaged";
  } else if (isMessage(message, cellsift::kSheetAtGlobalsFormat)) {
    why =
        "its sheet list puts that sheet at the stream's start, where the workbook globals are: it looks "
        "damaged";
  } else if (message == cellsift::kInvalidRecordIdMessage) {
    why = "a record has ID 0 where none can be: it looks damaged";
  } else {
    // A message with no wording of its own is passed on without its line ends. One of line ends
    // alone becomes empty, as npos + 1 wraps to 0.
    why = std::string(message.substr(0, message.find_last_not_of('\n') + 1));
  }
  return RefusalWords{"cellsift:damaged", subject + " cannot be read: " + why};
}

bool CompleteRead::encrypted() const {
  return result.raised && result.error.message == cellsift::kEncryptedMessage;
}

bool FirstBof::namesNoVersion() const { return cellsift::bofNamesNoVersion(id, bodyLength, versionWord); }

std::optional<FirstBof> firstBof(const vxArray* stream) {
  const size_t size = standin::colsOf(stream) * standin::rowsOf(stream);
  const auto* p = static_cast<const uint8_t*>(vxGetData(stream));
  // The ID, length and version word take two bytes each, low byte first: 09 08 10 00 00 06 gives
  // ID 0x0809, length 16 and version word 0x0600. A shorter stream gives nothing.
  if (size < 6) return std::nullopt;
  const auto id = static_cast<uint16_t>(p[0] | (p[1] << 8));
  if (!cellsift::isBofRecord(id)) return std::nullopt;
  return FirstBof{id, static_cast<uint16_t>(p[2] | (p[3] << 8)), static_cast<uint16_t>(p[4] | (p[5] << 8))};
}

int firstBofVersion(const vxArray* stream) {
  const auto bof = firstBof(stream);
  return bof ? cellsift::bofVersion(bof->id, bof->versionWord) : -1;
}

std::vector<uint8_t> clocklessKinds(const CompleteRead& read) {
  std::vector<uint8_t> out;
  const uint8_t* kinds = read.kinds();
  if (kinds == nullptr || read.shown == nullptr || read.shown->xfs.empty()) return out;
  const std::vector<uint16_t>& xfs = read.shown->xfs;
  // `xfs` and `kinds` are both row by row, so one index serves both. Only dates and durations can
  // change kind; the rest are skipped before their XF is looked up.
  for (size_t i = 0; i < xfs.size(); ++i) {
    const uint8_t kind = kinds[i];
    if (kind != cellsift::kKindDate && kind != cellsift::kKindDuration) continue;
    const NumberFormat& format = read.shown->formats.ofXf(xfs[i]);
    uint8_t theirs = kind;
    // A duration always changes kind here, to date for [h]:mm:ss or to number for [h]; a date
    // changes only when its format has date codes but no clock codes.
    if (kind == cellsift::kKindDuration) {
      theirs = format.clockCodes() ? cellsift::kKindDate : cellsift::kKindNumber;
    } else if (format.date() && !format.clockCodes()) {
      theirs = cellsift::kKindNumber;
    }
    if (theirs == kind) continue;
    // The copy is made at the first difference, which keeps the result empty when no kind changes.
    // It starts from all the kinds, so cells already passed are right.
    if (out.empty()) out.assign(kinds, kinds + xfs.size());
    out[i] = theirs;
  }
  return out;
}

// The pointer is into the result's third output, so it holds only as long as this CompleteRead
// keeps that array.
const uint8_t* CompleteRead::kinds() const {
  return gaveSheet() ? static_cast<const uint8_t*>(vxGetData(result.outputs[2].get())) : nullptr;
}

MemoryFault memoryFault(const standin::CallResult& result) {
  // The identifier alone is not enough: the host itself must have raised the error, not the
  // plug-in.
  if (!result.raised || !result.hostRaised || result.error.identifier != "standin:outOfMemory")
    return MemoryFault::None;
  // The host's words (standin/src/memory.cpp, arrays.cpp) for a request that
  // the system could not meet; the others name a limit or a size.
  const std::string& message = result.error.message;
  return message.find("the system has no memory") != std::string::npos ||
                 message.find("registry cannot grow") != std::string::npos
             ? MemoryFault::System
             : MemoryFault::TooLarge;
}

namespace {

// The call for the sheet named `sheet`, or at `place` (from 1; 0: by name, or none).
CompleteRead readSheet(StreamInput stream, const std::optional<std::string>& sheet, uint32_t place,
                       LeftoversReport report, TextHook texts, SheetDetails* details, bool everyCellsFormat) {
  CompleteRead read;
  // Lives on the stack, as does the collector, while the hooks hold plain pointers to them;
  // neither may be used by a hook after this function returns.
  HookContext context;
  context.texts = texts;
  DetailsCollector collector;
  if (details != nullptr) context.details = &collector;
  auto shown = std::make_shared<ShownFormats>();
  shown->everyCell = everyCellsFormat;
  context.shown = shown.get();
  cellsift::CompleteHooks hooks{
      &context, &makeKinds, &decode,          &read.facts, texts.take != nullptr ? &takeText : nullptr,
      place,    false,      stream.decrypted, &takeFormat, &takeXfFormats,
      &makeXfs};
  if (details != nullptr) hooks.details = &takeDetail;
  // Declared outside the `if` because `inputs` holds only a bare pointer: the name array has to
  // outlive the call.
  standin::ArrayPtr name;
  std::vector<const vxArray*> inputs{stream.array};
  if (sheet) {
    name = standin::makeCharRow(*sheet);
    inputs.push_back(name.get());
  }
  {
    // The hooks are in force only within this block, so they are gone before the result is looked
    // at or reported.
    const cellsift::CompleteHooksScope scope(hooks);
    read.result = standin::callPlugin(&cellsift::completeEntry, 3, inputs);
  }
  read.unknownCodePage = context.unknownCodePage;
  if (details != nullptr && !read.result.raised) {
    // Places count from 1 and the collector's index from 0: place 3 becomes index 2, while place 0
    // gives no index and leaves the sheet to be found by name. After a raised error `details` is
    // left untouched.
    const std::optional<size_t> index = place != 0 ? std::optional<size_t>(place - 1) : std::nullopt;
    *details = collector.finish(read.facts.codePage, index, sheet);
  }
  read.shown = std::move(shown);
  // Comes last, with the result already in place, and runs for a refused call as well.
  report(read.result);
  return read;
}

}  // namespace

CompleteRead readComplete(StreamInput stream, const std::optional<std::string>& sheet, LeftoversReport report,
                          TextHook texts, SheetDetails* details, bool everyCellsFormat) {
  return readSheet(stream, sheet, 0, report, texts, details, everyCellsFormat);
}

CompleteRead readCompleteAt(StreamInput stream, size_t index, LeftoversReport report, TextHook texts,
                            SheetDetails* details, bool everyCellsFormat) {
  // Past the places a call can name: no sheet is there.
  const auto place = index < UINT32_MAX ? static_cast<uint32_t>(index + 1) : UINT32_MAX;
  // Place 0 would ask for the sheet list instead, so the limit above also keeps index + 1 from
  // wrapping to 0 in 32 bits.
  return readSheet(stream, std::nullopt, place, report, texts, details, everyCellsFormat);
}

}  // namespace cellsift::reading
