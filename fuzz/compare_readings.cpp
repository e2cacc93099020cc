// The exact reading and the complete reading compared where they must agree
// (fuzz_case.h): the numbers and one-byte texts of a sheet that both read.
//
// The two readings walk the same records with the same handlers, and differ by
// design: the complete reading reads records that the exact one passes over
// (BOOLERR, RSTRING, STRING, BIFF2's cells, ...), reads every FORMULA result and
// two-byte text, gives its texts as UTF-8 (one-byte texts through the code page,
// shared strings as Latin-1), reads a record only inside its body, passes a zero ID
// over and ends a sheet at the end of the input. A cell's first writer wins, so a
// record that only one reading stores can take a cell from the other's writer.
//
// So the comparison follows the sheet's records as both walks take them (the same
// chain of headers from the sheet's BOF, BEGIN/END blocks and embedded substreams
// passed over, the exact reading ending at a zero ID), finds each cell's first
// writer of either reading, and compares a cell only where that record, which then
// writes it in both, is one that both readings read alike: NUMBER, RK and MULRK
// always (their handlers are shared), FORMULA with a numeric result inside its
// body (not BIFF2's layout), LABEL with one-byte characters inside its body, and
// LABELSST where the exact reading gives a text. Inputs whose walks may part are
// not compared, each for a reason: the sheet asked by different names, or a name
// of several sheets at different positions (the exact reading reads the last of
// them, the complete reading the first), BOFs of different versions, BIFF4
// workbook globals, a BOUNDSHEET or SST inside the sheet, a BOUNDSHEET whose
// name runs past its record, a string table with two-byte strings whose reading
// may move back or by more than 32 KiB.
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "biff/cell_records.h"
#include "biff/messages.h"
#include "biff/record_table.h"
#include "biff_records.h"
#include "fuzz_case.h"

namespace fuzzcase {

namespace {

using Verdict = Comparison::Verdict;
using biffrec::u16At;
using biffrec::u32At;

constexpr uint16_t kBiff4WorkbookType = 0x0100;
constexpr size_t kSheetNameBytes = 255;  // what the exact reading's name buffer holds

Comparison notCompared(std::string why) { return {Verdict::NotCompared, std::move(why), 0}; }

// A record of a chain of headers: where its body starts, its ID and declared length.
struct Link {
  size_t body;
  uint16_t id;
  uint16_t length;
  bool whole;  // the body lies in the stream
};

// The headers from `at` on, each after the body of the one before, as far as a whole
// header lies there whose length the walks take (at most 8225).
std::vector<Link> chainFrom(std::string_view stream, size_t at) {
  std::vector<Link> links;
  while (at <= stream.size() && stream.size() - at >= 4) {
    const uint16_t length = u16At(stream, at + 2);
    if (length > cellsift::kMaxBodyLength) break;
    links.push_back({at + 4, u16At(stream, at), length, stream.size() - (at + 4) >= length});
    at += 4 + length;
  }
  return links;
}

// The bytes from `at`, as the exact reading's fields read them (past the body too).
std::string_view bytesAt(std::string_view stream, size_t at, size_t n) {
  if (at >= stream.size()) return {};
  return stream.substr(at, n);
}

std::string cString(std::string_view bytes) { return std::string(bytes.substr(0, bytes.find('\0'))); }

// The name that a call of the case's shape gives the plug-in: none for a name
// that is no character array; up to its first NUL.
std::string requestOf(const Case& c, const std::optional<std::string>& sheet) {
  if (!sheet || (c.shape.name != Form::CharRow && c.shape.name != Form::CharMatrix)) return "";
  return cString(*sheet);
}

// A sheet's grids as the outputs give them: numbers column by column, texts from
// the cell matrix or from the text hook.
struct Grid {
  const vxArray* numbers = nullptr;
  const vxArray* texts = nullptr;
  const uint8_t* kinds = nullptr;  // row by row, or null
  const std::map<std::pair<size_t, size_t>, std::string>* hookTexts = nullptr;
  size_t rows = 0, cols = 0;

  bool inside(size_t r, size_t c) const { return r < rows && c < cols; }
  uint64_t numberBits(size_t r, size_t c) const {
    uint64_t bits = 0;
    std::memcpy(&bits, standin::doublesOf(numbers) + c * rows + r, sizeof bits);
    return bits;
  }
  const std::string* text(size_t r, size_t c, std::string& room) const {
    if (hookTexts != nullptr) {
      auto it = hookTexts->find({r, c});
      return it != hookTexts->end() ? &it->second : nullptr;
    }
    if (texts == nullptr || standin::rowsOf(texts) != rows || standin::colsOf(texts) != cols) return nullptr;
    const vxArray* cell = standin::cellAt(texts, c * rows + r);
    if (cell == nullptr) return nullptr;
    room = standin::charText(cell);
    return &room;
  }
};

// Where one record of the sheet writes, in the exact reading's view of its fields.
struct Writer {
  Link link;
  bool exact = false;     // the exact reading's walk takes it
  bool complete = false;  // the complete reading's walk takes it
};

// The cells a record names: its row and column; a MULRK's columns from its first
// to its last, none when its sizes fail the handler's tests (which raise).
std::vector<std::pair<uint16_t, uint16_t>> cellsOf(std::string_view stream, const Link& l) {
  const uint16_t row = u16At(bytesAt(stream, l.body, 2), 0);
  const uint16_t col = u16At(bytesAt(stream, l.body + 2, 2), 0);
  if (l.id != cellsift::kRecordMulRk) return {{row, col}};
  std::vector<std::pair<uint16_t, uint16_t>> cells;
  if (!l.whole || l.length < 6) return cells;
  const uint16_t last = u16At(stream, l.body + l.length - 2);
  if (!cellsift::mulRkSizesHold(l.length, col, last)) return cells;
  for (uint32_t c = col; c <= last; ++c) cells.emplace_back(row, static_cast<uint16_t>(c));
  return cells;
}

// The exact reading's notes on its string table: a two-byte string met, and whether
// some string's formatting runs or extended data reach far enough to move the
// reading back (a move of 2^15 bytes or more wraps in the record's 16-bit count).
struct TableNotes {
  bool twoByte = false;
  bool farTrailer = false;
};

TableNotes tableNotes(std::string_view console) {
  TableNotes notes;
  size_t at = 0;
  while (at < console.size()) {
    size_t end = console.find('\n', at);
    if (end == std::string_view::npos) end = console.size();
    const std::string line(console.substr(at, end - at + 1));
    at = end + 1;
    int n = 0;
    if (line == cellsift::kTwoByteTextNote) notes.twoByte = true;
    if (std::sscanf(line.c_str(), "Skipping %d formatting runs.", &n) == 1 && (n < 0 || n >= 4096))
      notes.farTrailer = true;
    if (std::sscanf(line.c_str(), "Skipping %d bytes of extended strings.", &n) == 1 && (n < 0 || n >= 16384))
      notes.farTrailer = true;
  }
  return notes;
}

Comparison disagree(std::string what, size_t cells) { return {Verdict::Disagree, std::move(what), cells}; }

std::string cellName(size_t r, size_t c) {
  return "row " + std::to_string(r) + ", column " + std::to_string(c);
}

std::string recordName(uint16_t id) {
  const char* name = cellsift::recordName(id);
  return name != nullptr ? name : "record " + std::to_string(id);
}

}  // namespace

Comparison compareReadings(const Case& c, const standin::CallResult& exact, const CompleteCall& complete) {
  if (c.outputCount != 2 || isUsageError(c))
    return notCompared("the exact reading is not asked for its texts");
  if (exact.raised || exact.outputs.size() != 2) return notCompared("the exact reading gave no sheet");
  const std::string_view stream = c.stream;
  const std::vector<Link> chain = chainFrom(stream, 0);
  if (chain.empty() || !biffrec::isBof(chain[0].id))
    return notCompared("the stream does not start with a BOF");
  const Link& first = chain[0];
  const int32_t version = cellsift::bofVersion(first.id, u16At(bytesAt(stream, first.body, 2), 0));
  if (first.id == cellsift::kRecordBofBiff4 &&
      u16At(bytesAt(stream, first.body + 2, 2), 0) == kBiff4WorkbookType)
    return notCompared(
        "BIFF4 workbook globals: the complete reading lists their sheets, the exact one reads the first");
  const bool decodes = version < 8 && hasDecoder(c.shape.hooks);
  auto decoded = [&](std::string_view bytes) { return decodes ? hookDecoded(bytes) : latin1Decoded(bytes); };

  // The sheet: the same, asked by its name as each reading takes names.
  const std::string exactName = requestOf(c, c.sheet).substr(0, kSheetNameBytes);
  const std::string completeName = requestOf(c, complete.sheet);
  size_t sheetAt = 0;
  if (!c.sheet) {
    if (version >= 7) return notCompared("no sheet asked for: the sheet lists");
    for (const Link& l : chain) {
      if (biffrec::isBof(l.id) && u16At(bytesAt(stream, l.body + 2, 2), 0) == biffrec::kGlobals)
        return notCompared("BIFF2-4 workbook globals: the exact reading lists their sheets");
    }
  } else {
    if (version < 7)
      return notCompared("a BIFF2-4 stream asked for a sheet: only the exact reading takes BOUNDSHEETs");
    if (exactName.empty()) return notCompared("an empty name asks for the sheet list");
    if (decoded(exactName) != completeName)
      return notCompared("the two readings are asked for different names");
  }

  // The workbook globals: both readings must see the same BOUNDSHEETs and read the
  // string table alike.
  bool sheetFound = false;
  uint32_t firstAt = 0;  // the first BOUNDSHEET of the name's position; sheetAt is the last's
  bool globalsSeen =
      false;  // a BOF of workbook globals, whose version the complete reading reads the sheets by
  int32_t depth = 0;
  bool directoryDone = false;
  auto otherVersion = [&](const Link& l) {
    return biffrec::isBof(l.id) &&
           cellsift::bofVersion(l.id, u16At(bytesAt(stream, l.body, 2), 0)) != version;
  };
  constexpr const char* kOtherVersion = "a BOF of another BIFF version than the globals'";
  for (const Link& l : chain) {
    if (!directoryDone && depth == 0 && otherVersion(l)) return notCompared(kOtherVersion);
    if (!directoryDone && depth == 0 && biffrec::isBof(l.id) &&
        u16At(bytesAt(stream, l.body + 2, 2), 0) == biffrec::kGlobals)
      globalsSeen = true;
    if (l.id == cellsift::kRecordBoundSheet) {
      const size_t at = version >= 8 ? 8 : 7;
      const std::string_view body = bytesAt(stream, l.body, l.length);
      if (!l.whole || l.length < at || at + static_cast<uint8_t>(body[6]) > l.length ||
          (version >= 8 && (body[7] & 0x01) != 0))
        return notCompared("a BOUNDSHEET whose name runs past its record, or in two-byte characters");
      const std::string name = cString(body.substr(at, static_cast<uint8_t>(body[6])));
      if (!directoryDone && depth == 0 && c.sheet && name == exactName) {
        if (!sheetFound) firstAt = u32At(body, 0);
        sheetAt = u32At(body, 0);
        sheetFound = true;
      }
    }
    if (directoryDone) continue;
    if (l.id == cellsift::kRecordBegin) ++depth;
    if (l.id == cellsift::kRecordEnd && depth > 0) --depth;
    if (l.id == cellsift::kRecordEof && depth == 0) directoryDone = true;
  }
  const TableNotes notes = tableNotes(exact.console);
  if (notes.twoByte && (notes.farTrailer || stream.size() >= 32768))
    return notCompared(
        "two-byte strings in a string table whose reading may move back or far: the readings part");
  if (c.sheet && !sheetFound) return notCompared("the sheet's BOUNDSHEET is not in the globals");
  if (c.sheet && firstAt != sheetAt && !complete.result.raised)
    return notCompared(
        "sheets of one name: the exact reading reads the last, the complete reading the first");

  // A sheet the exact reading read and the complete reading, asked for it by the
  // name its own sheet list gives, cannot find.
  if (complete.result.raised) {
    const std::string notFound = std::string(cellsift::kSheetNotFoundFormat).substr(0, 18);
    if (complete.listed && complete.result.error.message.rfind(notFound, 0) == 0)
      return disagree("the exact reading reads sheet '" + printable(exactName) +
                          "', the complete reading cannot find it as '" + printable(completeName) + "'",
                      0);
    return notCompared("the complete reading raised an error");
  }
  const standin::CallResult& r = complete.result;
  if (r.outputs.size() < 2 || r.outputs[0] == nullptr || r.outputs[1] == nullptr)
    return notCompared("the complete reading gave no sheet");

  // The sheet's records, as each walk takes them.
  const std::vector<Link> sheet = chainFrom(stream, sheetAt);
  if (sheet.empty() || !biffrec::isBof(sheet[0].id)) return notCompared("the sheet's position holds no BOF");
  // Some writers give the sheets of BIFF5 globals a BIFF8 BOF: the exact reading
  // reads the sheet by its own BOF, the complete one by its globals' (their LABEL
  // layouts and code page).
  const int32_t exactVersion = cellsift::bofVersion(sheet[0].id, u16At(bytesAt(stream, sheet[0].body, 2), 0));
  const int32_t completeVersion = globalsSeen ? version : exactVersion;
  const bool labelsDecode = completeVersion < 8 && hasDecoder(c.shape.hooks);
  const bool countsSubstreams = version >= 7;
  struct Walk {
    int32_t depth = 0, open = 0;
    bool done = false;
  } exactWalk, completeWalk;
  std::vector<Writer> writers;
  for (const Link& l : sheet) {
    if (exactWalk.done && completeWalk.done) break;
    Writer w{l};
    for (const bool isExact : {true, false}) {
      Walk& walk = isExact ? exactWalk : completeWalk;
      if (walk.done) continue;
      // The exact reading takes a zero ID outside the directory for an EOF.
      const uint16_t id = isExact && l.id == 0 ? cellsift::kRecordEof : l.id;
      if (id == cellsift::kRecordBegin) {
        ++walk.depth;
        continue;
      }
      if (id == cellsift::kRecordEnd) {
        if (walk.depth == 0)
          walk.done = true;  // an END that closes no BEGIN ends the walk
        else
          --walk.depth;
        continue;
      }
      if (walk.depth > 0) continue;
      if (countsSubstreams && biffrec::isBof(id)) {
        if (++walk.open > 1) continue;
      } else if (biffrec::isBof(id) && otherVersion(l)) {
        return notCompared(kOtherVersion);
      } else if (countsSubstreams && walk.open >= 2) {
        if (id == cellsift::kRecordEof || id == 0) --walk.open;  // a zero ID closes it in both readings
        continue;
      }
      if (id == cellsift::kRecordEof) {
        walk.done = true;
        continue;
      }
      if (id == cellsift::kRecordSst) return notCompared("a string table inside the sheet");
      if (id == cellsift::kRecordBoundSheet)
        return notCompared("a BOUNDSHEET inside the sheet, which may move its fill pass");
      (isExact ? w.exact : w.complete) = true;
    }
    if ((w.exact || w.complete) && biffrec::isCell(l.id)) writers.push_back(w);
  }
  // Each cell's first writer of either reading, in the walks' order: the first
  // writer is the cell's only one in both.
  std::map<std::pair<uint16_t, uint16_t>, size_t> firstWriter;
  std::map<std::pair<uint16_t, uint16_t>, size_t> exactWriters;  // the records the exact walk takes
  for (size_t i = 0; i < writers.size(); ++i) {
    for (const auto& cell : cellsOf(stream, writers[i].link)) {
      firstWriter.try_emplace(cell, i);
      if (writers[i].exact) ++exactWriters[cell];
    }
  }

  Grid e;
  e.numbers = exact.outputs[0].get();
  e.texts = exact.outputs[1].get();
  Grid g;
  g.numbers = r.outputs[0].get();
  g.texts = r.outputs[1].get();
  g.rows = standin::rowsOf(g.numbers);
  g.cols = standin::colsOf(g.numbers);
  std::map<std::pair<size_t, size_t>, std::string> hookTexts;
  if (c.shape.hooks == CompleteHooksMode::All) {
    for (const HookText& t : complete.hookTexts) hookTexts[{t.row, t.col}] = t.text;
    g.hookTexts = &hookTexts;
  }
  if (r.outputs.size() == 3 && r.outputs[2] != nullptr)
    g.kinds = static_cast<const uint8_t*>(vxGetData(r.outputs[2].get()));
  const size_t numberRows = standin::rowsOf(e.numbers), numberCols = standin::colsOf(e.numbers);
  const size_t textRows = standin::rowsOf(e.texts), textCols = standin::colsOf(e.texts);

  size_t compared = 0;
  std::string room, completeRoom;
  for (size_t i = 0; i < writers.size(); ++i) {
    const Writer& w = writers[i];
    if (!w.exact) continue;  // the complete reading's alone: the exact one has nothing there
    const Link& l = w.link;
    const auto cells = cellsOf(stream, l);
    const std::string_view body = bytesAt(stream, l.body, l.length);
    bool number = false;
    size_t textAt = 0, textCount = 0;  // LABEL: its characters in the body
    switch (l.id) {
      case cellsift::kRecordNumber:
      case cellsift::kRecordRk:
      case cellsift::kRecordMulRk:
        number = true;
        break;
      case cellsift::kRecordFormulaBiff2:
      case cellsift::kRecordFormulaBiff3:
      case cellsift::kRecordFormulaBiff4:
        // A result of another kind (0xFFFF in its last two bytes) is the complete reading's alone.
        if (!l.whole || l.length < 14 || u16At(body, 12) == 0xFFFF) continue;
        if (l.id == cellsift::kRecordFormulaBiff2 && version == 2) continue;  // BIFF2's layout
        number = true;
        break;
      case cellsift::kRecordLabel: {
        if (!l.whole || l.length < 8) continue;
        const uint16_t count = u16At(body, 6);
        const uint8_t option = l.length > 8 ? static_cast<uint8_t>(body[8]) : 0;
        const bool optionByte = cellsift::labelHasOptionByte(exactVersion, l.length, count, option);
        if (optionByte != cellsift::labelHasOptionByte(completeVersion, l.length, count, option)) continue;
        if (optionByte && (option & 0x01) != 0) continue;  // two-byte: the complete reading's alone
        textAt = optionByte ? 9 : 8;
        textCount = count;
        if (textAt + textCount > l.length) continue;  // the exact reading reads past the body
        break;
      }
      case cellsift::kRecordLabelSst:
        // A LABELSST of a two-byte string, whose slot the exact reading leaves empty,
        // stores nothing there: a later writer of its cell takes it in the exact reading.
        if (notes.twoByte && exactWriters[cells.front()] > 1) continue;
        break;
      default:
        continue;  // the complete reading's alone
    }
    for (const auto& [row, col] : cells) {
      if (firstWriter[{row, col}] != i) continue;
      const std::string where = cellName(row, col) + " (" + recordName(l.id) + ")";
      if (number) {
        if (row >= numberRows || col >= numberCols) continue;
        e.rows = numberRows;
        e.cols = numberCols;
        ++compared;
        if (!g.inside(row, col))
          return disagree("the exact reading has a number at " + where + ", the complete reading no cell",
                          compared);
        if (e.numberBits(row, col) != g.numberBits(row, col))
          return disagree("the numbers at " + where + " differ", compared);
        if (g.kinds != nullptr && g.kinds[row * g.cols + col] != cellsift::kKindNumber &&
            g.kinds[row * g.cols + col] != cellsift::kKindDate &&
            g.kinds[row * g.cols + col] != cellsift::kKindDuration)
          return disagree("the complete reading's kind at " + where + " is no number", compared);
        continue;
      }
      if (row >= textRows || col >= textCols) continue;
      e.rows = textRows;
      e.cols = textCols;
      const std::string* exactText = e.text(row, col, room);
      if (exactText == nullptr) continue;  // a shared string the exact reading passes over
      ++compared;
      const std::string* completeText = g.inside(row, col) ? g.text(row, col, completeRoom) : nullptr;
      if (completeText == nullptr)
        return disagree("the exact reading has the text '" + printable(*exactText) + "' at " + where +
                            ", the complete reading none",
                        compared);
      // Shared strings are Latin-1; LABEL's characters are in the code page, up to their first NUL,
      // of which the exact reading keeps the first 255.
      const std::string expected = l.id == cellsift::kRecordLabelSst || !labelsDecode
                                       ? latin1Decoded(*exactText)
                                       : hookDecoded(*exactText);
      const bool cut = l.id == cellsift::kRecordLabel && exactText->size() == 255 && textCount > 255;
      const bool same = cut ? completeText->rfind(expected, 0) == 0 : *completeText == expected;
      if (!same)
        return disagree("the texts at " + where + " differ: '" + printable(*exactText) + "' and '" +
                            printable(*completeText) + "'",
                        compared);
      if (g.kinds != nullptr && g.kinds[row * g.cols + col] != cellsift::kKindText)
        return disagree("the complete reading's kind at " + where + " is no text", compared);
    }
  }
  return {Verdict::Agree, "", compared};
}

}  // namespace fuzzcase
