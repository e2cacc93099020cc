/*
 * Copies the BIFF records handed to a collector, then builds from them a sheet's details: its
 * state, formulas as text, merged ranges, hidden rows and columns, notes and links.
 * DetailsCollector stores each record with its bytes, and finish() runs a Builder over the stored
 * list. The Builder first walks the records for sheet names, external books and defined names,
 * because formula tokens are turned into text with them. Bytes reads record fields within bounds
 * and Texts turns their characters into UTF-8. Results gather in one SheetDetails, which the small
 * functions at the end help to display.
 */
#include "reading/sheet_details.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string_view>

#include "biff/record_table.h"
#include "reading/formula_text.h"
#include "reading/text_codec.h"

namespace cellsift::reading {
namespace {

constexpr uint16_t kRecordContinue = 0x003C;

// A record's bytes, read inside their bounds: a field past the end reads 0 and
// marks the view short.
struct Bytes {
  // A view only: the record, or the joined buffer, that it was made from must outlive it.
  std::span<const uint8_t> b;
  // Once set it stays set, so a reader can make a run of reads and test it once at the end, as
  // link() does. It is mutable because the read methods are const.
  mutable bool shortRead = false;

  size_t size() const { return b.size(); }
  // The start is checked first so that the subtraction cannot wrap. Adding at and n instead could
  // overflow for a huge count read from the record and pass the test.
  bool has(size_t at, size_t n) const { return at <= b.size() && n <= b.size() - at; }
  uint8_t u8(size_t at) const {
    if (!has(at, 1)) return shortRead = true, 0;
    return b[at];
  }
  uint16_t u16(size_t at) const {
    if (!has(at, 2)) return shortRead = true, 0;
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
  }
  // Both halves are checked separately: with only two bytes left, the low half is real, the high
  // half is 0 and the view is marked short.
  uint32_t u32(size_t at) const { return u16(at) | (static_cast<uint32_t>(u16(at + 2)) << 16); }
  // Unlike the number reads, a run past the end is clipped to what is left, not dropped. Asking
  // for 10 bytes at 4 of an 8-byte record gives 4 bytes and sets shortRead.
  std::string_view chars(size_t at, size_t n) const {
    if (!has(at, n)) {
      shortRead = true;
      n = at < b.size() ? b.size() - at : 0;
      if (at > b.size()) at = b.size();
    }
    return {reinterpret_cast<const char*>(b.data() + at), n};
  }
};

// The workbook's texts: BIFF8's one- or two-byte characters, BIFF2-7's bytes of
// its code page.
class Texts {
 public:
  // A code page without a known charset name, or one that the decoder cannot open, falls back to
  // CP1252, so old texts still decode to something.
  explicit Texts(uint16_t codePage) {
    const char* charset = iconvNameForCodePage(codePage);
    if (charset == nullptr || !decoder_.open(charset)) decoder_.open("CP1252");
  }
  std::string bytes(std::string_view text) const {
    std::string out;
    decoder_.append(text, out);
    return out;
  }
  // BIFF8: `count` characters at `at`, after their option byte; moves `at` past them.
  static std::string unicode(const Bytes& r, size_t& at, size_t count) {
    // The run count and phonetic size stand before the characters, but the data they measure
    // stands after them. Their sizes are therefore summed first and skipped at the end. With 3
    // two-byte characters and 2 runs, at moves 1 + 2 for the header, then 6 + 8.
    const uint8_t options = r.u8(at++);
    const bool twoByte = (options & 0x01) != 0;
    size_t skipAfter = 0;
    if ((options & 0x08) != 0) {  // rich text: its run count first
      skipAfter += 4u * r.u16(at);
      at += 2;
    }
    if ((options & 0x04) != 0) {  // phonetic data: its size first
      skipAfter += r.u32(at);
      at += 4;
    }
    const size_t n = count * (twoByte ? 2 : 1);
    const std::string_view raw = r.chars(at, n);
    at += n + skipAfter;
    return twoByte ? utf8FromUtf16le(raw) : utf8FromLatin1(raw);
  }
  // UTF-16 of `count` units at `at`, without a NUL that ends it.
  static std::string utf16(const Bytes& r, size_t at, size_t count) {
    // The count is in UTF-16 units, hence twice as many bytes. NULs are trimmed only at the end;
    // one inside the text stays, and link() cuts a URL there itself.
    std::string out = utf8FromUtf16le(r.chars(at, count * 2));
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
  }

 private:
  TextDecoder decoder_;
};

// A sheet name or another text of the globals: BIFF8's (a count of `countWidth`
// bytes, then the option byte), or BIFF2-7's (a one-byte count, then bytes).
std::string globalText(const Bytes& r, size_t at, int version, const Texts& texts, size_t countWidth = 1) {
  const size_t count = countWidth == 2 ? r.u16(at) : r.u8(at);
  at += countWidth;
  if (version >= 8) return Texts::unicode(r, at, count);
  return texts.bytes(r.chars(at, count));
}

using Record = DetailsCollector::Record;

// The view points into record.body, so it is valid as long as the stored record is.
Bytes bytesOf(const Record& record) { return {record.body}; }

// Orders cells by row, then column, which gives the formulas their reading order in the result.
struct Cell {
  uint32_t row, col;
  bool operator<(const Cell& other) const { return row != other.row ? row < other.row : col < other.col; }
};

bool contains(const CellRange& range, uint32_t row, uint32_t col) {
  return row >= range.firstRow && row <= range.lastRow && col >= range.firstCol && col <= range.lastCol;
}

// The tokens of a formula record: from `at`, `count` bytes; the data after them.
struct Tokens {
  std::span<const uint8_t> tokens, extra;
};
std::optional<Tokens> tokensAt(const Record& record, size_t countAt, size_t countWidth) {
  const Bytes r = bytesOf(record);
  const size_t count = countWidth == 2 ? r.u16(countAt) : r.u8(countAt);
  const size_t at = countAt + countWidth;
  if (r.shortRead || !r.has(at, count)) return std::nullopt;
  return Tokens{r.b.subspan(at, count), r.b.subspan(at + count)};
}

// The place of a FORMULA's tokens, by its layout's version.
std::optional<Tokens> formulaTokens(const Record& record) {
  if (record.version >= 5) return tokensAt(record, 20, 2);
  if (record.version >= 3) return tokensAt(record, 16, 2);
  return tokensAt(record, 16, 1);
}

// The layout used by shared, array and table formula records. The order is first row, last row,
// first column, last column, and the one-byte columns reach at most 255.
CellRange shortRange(const Bytes& r, size_t at) {  // rows u16, columns u8
  return {r.u16(at), r.u16(at + 2), r.u8(at + 4), r.u8(at + 5)};
}

class Builder {
 public:
  Builder(const std::vector<Record>& records, uint16_t codePage) : records_(records), texts_(codePage) {}
  SheetDetails build(std::optional<size_t> index, const std::optional<std::string>& name);

 private:
  // Held by reference: the collector's list must stay unchanged while the Builder works, since
  // formulas() also keeps pointers into it.
  const std::vector<Record>& records_;
  Texts texts_;
  FormulaNames names_;
  SheetDetails out_;

  void globals();
  void formulas();
  // The text of `tokens` (`whose` they are, for the note when they are cut short), at (row, col).
  void decompileInto(SheetFormula& formula, const std::optional<Tokens>& tokens, uint32_t row, uint32_t col,
                     bool relative, const char* whose) const;
  void merged(const Record& record);
  void row(const Record& record, std::set<uint32_t>& rows);
  void column(const Record& record, std::set<uint32_t>& cols);
  void notes();
  void link(const Record& record);
  void tip(const Record& record);
};

// Runs over all records, those of the sheet too, and must come before formulas(). Names, books and
// sheet references are appended in record order, so their positions in the lists can serve as
// indexes.
void Builder::globals() {
  // The position of the latest SUPBOOK. In BIFF8 the EXTERNNAME records that follow belong to it;
  // while it is -1 they have no book and are dropped.
  int lastBook = -1;
  for (const Record& record : records_) {
    const Bytes r = bytesOf(record);
    const int v = record.version;
    names_.biffVersion = v;
    switch (record.id) {
      case kRecordBoundSheet: {
        if (v <= 4) break;
        names_.sheets.push_back(globalText(r, 6, v, texts_));
        // States are pushed in step with the sheet names, so one index serves both lists; build()
        // relies on this. The low two bits hold the state, and a value of 3 is taken as visible.
        const uint8_t state = r.u8(4) & 0x03;
        out_.sheetStates.push_back(state == 1   ? SheetState::Hidden
                                   : state == 2 ? SheetState::VeryHidden
                                                : SheetState::Visible);
        break;
      }
      case kRecordSupBook: {
        if (v < 8) break;
        FormulaNames::Book book;
        // The second field is either a marker for the workbook itself or for add-ins, or else the
        // character count of the path. The path's text then begins at its option byte, at 4.
        const uint16_t sheets = r.u16(0);
        const uint16_t marker = r.u16(2);
        if (marker == 0x0401) {
          book.self = true;
        } else if (marker == 0x3A01) {
          book.addIn = true;
        } else {
          size_t at = 4;
          std::string path = Texts::unicode(r, at, marker);
          // An encoded path: 0x01 begins it; then 0x01 and a drive letter, 0x02
          // the drive's root, 0x03 a folder's end, 0x04 the folder above, 0x05 a
          // server's name, 0x06-0x08 a start-up or library folder.
          if (!path.empty() && path[0] == '\x01') {
            std::string plain;
            // For example 0x01 0x01 C d i r 0x03 b.xls becomes C:\dir\b.xls: the first byte is
            // skipped, the second takes the drive letter after it, and 0x03 turns into a
            // backslash. Control codes without a case here are left out.
            for (size_t i = 1; i < path.size(); ++i) {
              const char c = path[i];
              if (c == '\x01' && i + 1 < path.size()) {
                plain += path[++i];
                plain += ":\\";
              } else if (c == '\x02' || c == '\x03') {
                plain += '\\';
              } else if (c == '\x04') {
                plain += "..\\";
              } else if (c == '\x05') {
                plain += "\\\\";
              } else if (static_cast<uint8_t>(c) >= 0x20) {
                plain += c;
              }
            }
            path = plain;
          }
          book.path = path;
          // The sheet count comes from the record and may be more than it holds, so the loop also
          // ends at the first short read.
          for (uint16_t i = 0; i < sheets && !r.shortRead; ++i) {
            const size_t count = r.u16(at);
            at += 2;
            book.sheets.push_back(Texts::unicode(r, at, count));
          }
        }
        names_.books.push_back(std::move(book));
        lastBook = static_cast<int>(names_.books.size()) - 1;
        break;
      }
      case kRecordExternName:
      case kRecordExternName3: {
        if (v >= 8) {
          if (lastBook >= 0)
            names_.books[static_cast<size_t>(lastBook)].names.push_back(globalText(r, 6, v, texts_));
        } else if (v >= 5 && !names_.oldExternSheets.empty()) {
          names_.oldExternSheets.back().names.push_back(globalText(r, 6, v, texts_));
        }
        break;
      }
      case kRecordExternSheet: {
        if (v >= 8) {
          // The parts are joined before reading because an entry of 6 bytes may begin in one
          // record and end in its CONTINUE. The loop stops at the last whole entry, whatever the
          // count says.
          std::vector<uint8_t> all = record.body;
          for (const auto& more : record.continues) all.insert(all.end(), more.begin(), more.end());
          const Bytes whole{all};
          const uint16_t count = whole.u16(0);
          for (uint16_t i = 0; i < count && whole.has(2 + 6u * i, 6); ++i) {
            const size_t at = 2 + 6u * i;
            // The sheet indexes are signed: 0xFFFF is kept as -1 and 0xFFFE as -2, so special
            // values do not look like sheet numbers.
            names_.externSheets.push_back({whole.u16(at), static_cast<int16_t>(whole.u16(at + 2)),
                                           static_cast<int16_t>(whole.u16(at + 4))});
          }
        } else if (v >= 5) {
          const std::string_view raw = r.chars(1, r.u8(0));
          FormulaNames::OldExternSheet sheet;
          // 0x03: a sheet of this workbook, its name after; the other kinds name
          // another workbook or none.
          if (!raw.empty() && raw[0] == '\x03') sheet.text = texts_.bytes(raw.substr(1));
          names_.oldExternSheets.push_back(std::move(sheet));
        }
        break;
      }
      case kRecordName: {
        if (v < 5) break;
        const uint16_t options = r.u16(0);
        const size_t count = r.u8(3);
        std::string text;
        if (v >= 8) {
          size_t at = 14;
          text = Texts::unicode(r, at, count);
        } else {
          text = texts_.bytes(r.chars(14, count));
        }
        // The name's text is then a single character whose value is the code: 0x06 gives
        // Print_Area. A code past the table leaves the text as it was read.
        if ((options & 0x0020) != 0 && !text.empty()) {  // a built-in name: its code
          static const char* const kBuiltIn[] = {
              "Consolidate_Area", "Auto_Open",       "Auto_Close",   "Extract",        "Database",
              "Criteria",         "Print_Area",      "Print_Titles", "Recorder",       "Data_Form",
              "Auto_Activate",    "Auto_Deactivate", "Sheet_Title",  "_FilterDatabase"};
          const auto code = static_cast<uint8_t>(text[0]);
          if (code < std::size(kBuiltIn)) text = kBuiltIn[code];
        }
        // An empty name is added as well, so that the names after it keep their positions.
        names_.definedNames.push_back(text);
        break;
      }
      default:
        break;
    }
  }
  // The function captures this Builder to reach its decoder, so the Builder must not be copied or
  // moved once globals() has run.
  names_.decode = [this](std::string_view bytes) { return texts_.bytes(bytes); };
}

// Cut-short tokens still yield a formula, marked as not whole and with a note, so the cell is
// reported and not silently lost.
void Builder::decompileInto(SheetFormula& formula, const std::optional<Tokens>& tokens, uint32_t row,
                            uint32_t col, bool relative, const char* whose) const {
  if (!tokens) {
    formula.whole = false;
    formula.note = std::string("the ") + whose + " tokens are cut short";
    return;
  }
  const Decompiled d = decompileFormula(tokens->tokens, tokens->extra, names_, row, col, relative);
  formula.text = d.text;
  formula.whole = d.whole;
  formula.note = d.note;
}

void Builder::formulas() {
  // The shared, array and table records are gathered before any formula is read, so a cell finds
  // its master wherever that stands in the record list.
  std::vector<const Record*> shared, arrays, tables;
  for (const Record& record : records_) {
    if (record.globals) continue;
    if (record.id == kRecordShrFmla) shared.push_back(&record);
    if (record.id == kRecordArray || record.id == kRecordBiff2Array) arrays.push_back(&record);
    if (record.id == kRecordTable || record.id == kRecordBiff2Table) tables.push_back(&record);
  }
  // The first pass wants a range that starts at the named cell and covers the asking one. The
  // second accepts the first range that covers it, for a cell whose named master is not the
  // range's top left corner.
  auto findAt = [](const std::vector<const Record*>& list, uint32_t row, uint32_t col, uint32_t masterRow,
                   uint32_t masterCol) -> const Record* {
    for (const Record* record : list) {
      const CellRange range = shortRange(bytesOf(*record), 0);
      if (range.firstRow == masterRow && range.firstCol == masterCol && contains(range, row, col))
        return record;
    }
    for (const Record* record : list) {
      if (contains(shortRange(bytesOf(*record), 0), row, col)) return record;
    }
    return nullptr;
  };
  std::map<Cell, SheetFormula> byCell;
  for (const Record& record : records_) {
    if (record.globals || (record.id != kRecordFormulaBiff2 && record.id != kRecordFormulaBiff3 &&
                           record.id != kRecordFormulaBiff4))
      continue;
    const Bytes r = bytesOf(record);
    SheetFormula formula;
    formula.row = r.u16(0);
    formula.col = r.u16(2);
    const std::optional<Tokens> tokens = formulaTokens(record);
    if (!tokens) {
      formula.whole = false;
      formula.note = "the formula's tokens are cut short";
    } else if (!tokens->tokens.empty() && (tokens->tokens[0] == 0x01 || tokens->tokens[0] == 0x02)) {
      const Bytes t{tokens->tokens};
      const uint32_t masterRow = t.u16(1);
      // Up to BIFF4 the column is one byte; from BIFF5 on it is two.
      const uint32_t masterCol = record.version >= 5 ? t.u16(3) : t.u8(3);
      const Record* master = nullptr;
      if (tokens->tokens[0] == 0x02) {
        master = findAt(tables, formula.row, formula.col, masterRow, masterCol);
        if (master != nullptr) {
          const Bytes m = bytesOf(*master);
          formula.kind = SheetFormula::Kind::Table;
          formula.range = shortRange(m, 0);
          if (master->version >= 5) {
            // Flag 0x08 means two input cells, shown on both sides of the comma. With one input
            // cell, flag 0x04 puts it before the comma, and without that flag it goes after.
            const uint16_t flags = m.u16(6);
            const std::string first = cellName(m.u16(8), m.u16(10));
            const std::string second = cellName(m.u16(12), m.u16(14));
            if ((flags & 0x08) != 0) {
              formula.text = "TABLE(" + first + "," + second + ")";
            } else if ((flags & 0x04) != 0) {
              formula.text = "TABLE(" + first + ",)";
            } else {
              formula.text = "TABLE(," + first + ")";
            }
          } else {
            formula.whole = false;
            formula.note = "a BIFF2-4 data table, which is not read";
          }
        }
      } else if ((master = findAt(arrays, formula.row, formula.col, masterRow, masterCol)) != nullptr) {
        const Bytes m = bytesOf(*master);
        formula.kind = SheetFormula::Kind::Array;
        formula.range = shortRange(m, 0);
        // The token count sits at 12 from BIFF5 on, at 8 in BIFF3-4, and at 7 as a single byte in
        // BIFF2.
        const auto own = master->version >= 5   ? tokensAt(*master, 12, 2)
                         : master->version >= 3 ? tokensAt(*master, 8, 2)
                                                : tokensAt(*master, 7, 1);
        // An array formula is one formula for its whole range, so each cell of it gets the same
        // text, worked out from the range's first cell.
        decompileInto(formula, own, formula.range.firstRow, formula.range.firstCol, false, "array formula's");
      } else if ((master = findAt(shared, formula.row, formula.col, masterRow, masterCol)) != nullptr) {
        formula.kind = SheetFormula::Kind::Shared;
        formula.range = shortRange(bytesOf(*master), 0);
        // A shared formula's references are relative to the cell that uses it, so the text is
        // worked out at this cell's own position and differs from cell to cell.
        decompileInto(formula, tokensAt(*master, 8, 2), formula.row, formula.col, true, "shared formula's");
      }
      if (master == nullptr) {
        formula.whole = false;
        formula.note = "the shared, array or table formula that the cell names is not in the sheet";
      }
    } else {
      decompileInto(formula, tokens, formula.row, formula.col, false, "formula's");
    }
    // A later record for the same cell replaces the earlier one, and the map hands the formulas
    // out by row, then column.
    byCell.insert_or_assign(Cell{formula.row, formula.col}, std::move(formula));
  }
  for (auto& [cell, formula] : byCell) out_.formulas.push_back(std::move(formula));
}

void Builder::merged(const Record& record) {
  const Bytes r = bytesOf(record);
  const uint16_t count = r.u16(0);
  // Ends at the last whole range of 8 bytes, even if the count promises more.
  for (uint16_t i = 0; i < count && r.has(2 + 8u * i, 8); ++i) {
    const size_t at = 2 + 8u * i;
    out_.merged.push_back({r.u16(at), r.u16(at + 2), r.u16(at + 4), r.u16(at + 6)});
  }
}

void Builder::row(const Record& record, std::set<uint32_t>& rows) {
  const Bytes r = bytesOf(record);
  if (record.version < 3 || !r.has(12, 2)) return;  // BIFF2's ROW has no flag of it
  if ((r.u16(12) & 0x0020) != 0) rows.insert(r.u16(0));
}

void Builder::column(const Record& record, std::set<uint32_t>& cols) {
  const Bytes r = bytesOf(record);
  if (!r.has(8, 2) || (r.u16(8) & 0x0001) == 0) return;
  const uint32_t first = r.u16(0);
  // Capped at 255, the last column of a BIFF sheet; a record that names a larger last column would
  // otherwise add columns that do not exist.
  const uint32_t last = std::min<uint32_t>(r.u16(2), 255);
  for (uint32_t c = first; c <= last; ++c) cols.insert(c);
}

void Builder::notes() {
  // BIFF8: each note's text is a TXO's after the OBJ of the note's object; the
  // NOTE records come last, each naming its object.
  std::map<uint16_t, std::string> textByObject;
  int lastObject = -1;
  for (const Record& record : records_) {
    if (record.globals) continue;
    const Bytes r = bytesOf(record);
    if (record.id == kRecordObj && record.version >= 8) {
      // Its first part: ft 0x15 (common data), size, the object's kind, its id.
      lastObject = r.u16(0) == 0x15 ? r.u16(6) : -1;
    } else if (record.id == kRecordTxo && record.version >= 8 && lastObject >= 0) {
      const size_t count = r.u16(10);
      std::string text;
      size_t left = count;
      // Each CONTINUE starts with its own option byte, so one text may change between one- and
      // two-byte characters. The count is in characters: of 10, a part of 1 + 12 two-byte bytes
      // gives 6 and leaves 4. Once none are left, the remaining parts, which hold formatting, are
      // not read.
      for (const auto& more : record.continues) {
        if (left == 0) break;
        const Bytes c{more};
        if (c.size() == 0) continue;
        const bool twoByte = (c.u8(0) & 0x01) != 0;
        const size_t width = twoByte ? 2 : 1;
        const size_t n = std::min(left, (c.size() - 1) / width);
        const std::string_view raw = c.chars(1, n * width);
        text += twoByte ? utf8FromUtf16le(raw) : utf8FromLatin1(raw);
        left -= n;
      }
      textByObject[static_cast<uint16_t>(lastObject)] = text;
    }
  }
  for (size_t i = 0; i < records_.size(); ++i) {
    const Record& record = records_[i];
    if (record.globals || record.id != kRecordNote) continue;
    const Bytes r = bytesOf(record);
    SheetNote note{r.u16(0), r.u16(2), {}, {}};
    if (record.version >= 8) {
      const uint16_t object = r.u16(6);
      size_t at = 10;
      note.author = Texts::unicode(r, at, r.u16(8));
      const auto found = textByObject.find(object);
      if (found != textByObject.end()) note.text = found->second;
    } else {
      if (note.row == 0xFFFF) continue;  // a continuation, taken with its note
      note.text = texts_.bytes(r.chars(6, r.u16(4)));
      // The continuations follow their note directly and carry 0xFFFF as their row. The first
      // record that is not a NOTE, or that has a real row, ends the text.
      for (size_t j = i + 1; j < records_.size(); ++j) {
        const Record& next = records_[j];
        if (next.id != kRecordNote) break;
        const Bytes n = bytesOf(next);
        if (n.u16(0) != 0xFFFF) break;
        note.text += texts_.bytes(n.chars(6, n.u16(4)));
      }
    }
    // Line ends in a note are CR, or CR LF, or LF: given as LF.
    std::string text;
    for (size_t k = 0; k < note.text.size(); ++k) {
      if (note.text[k] == '\r') {
        text += '\n';
        if (k + 1 < note.text.size() && note.text[k + 1] == '\n') ++k;
      } else {
        text += note.text[k];
      }
    }
    note.text = std::move(text);
    out_.notes.push_back(std::move(note));
  }
}

// HLINK (BIFF8): the cells (rows, columns, u16 each), a class ID, a version,
// flags, then what the flags say: the text shown, the target frame, the target
// (a moniker: a URL's or a file's), the place in it.
void Builder::link(const Record& record) {
  const Bytes r = bytesOf(record);
  SheetLink link;
  link.range = {r.u16(0), r.u16(2), r.u16(4), r.u16(6)};
  const uint32_t flags = r.u32(28);
  size_t at = 32;
  // Reads a 32-bit character count and its UTF-16 text, then moves past both. The optional fields
  // have no offsets of their own, so they must be read in exactly this order.
  auto counted = [&](std::string& into) {
    const uint32_t count = r.u32(at);
    at += 4;
    into = Texts::utf16(r, at, count);
    at += 2u * count;
  };
  if ((flags & 0x10) != 0) counted(link.text);  // a display name
  if ((flags & 0x80) != 0) {
    std::string frame;
    // The frame is not kept, but it has to be read to reach the target behind it.
    counted(frame);
  }
  static constexpr uint8_t kUrlMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                              0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
  static constexpr uint8_t kFileMoniker[16] = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                               0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  if ((flags & 0x01) != 0) {
    if ((flags & 0x100) != 0) {
      counted(link.target);
      link.kind = "url";
    } else if (r.has(at, 16) &&
               std::equal(kUrlMoniker, kUrlMoniker + 16, r.b.begin() + static_cast<ptrdiff_t>(at))) {
      at += 16;
      const uint32_t bytes = r.u32(at);
      at += 4;
      link.target = Texts::utf16(r, at, bytes / 2);
      // The byte count may cover more than the address, so the text is cut at its first NUL while
      // the position still moves by the full count.
      if (const size_t nul = link.target.find('\0'); nul != std::string::npos) link.target.resize(nul);
      at += bytes;
      link.kind = link.target.starts_with("mailto:") ? "email" : "url";
    } else if (r.has(at, 16) &&
               std::equal(kFileMoniker, kFileMoniker + 16, r.b.begin() + static_cast<ptrdiff_t>(at))) {
      at += 16;
      const uint16_t up = r.u16(at);
      const uint32_t ansiLength = r.u32(at + 2);
      std::string path = texts_.bytes(r.chars(at + 6, ansiLength));
      while (!path.empty() && path.back() == '\0') path.pop_back();
      // Skips the 6 bytes of the two counts, the code page path and 24 fixed bytes, to reach the
      // size of the Unicode part.
      at += 6 + ansiLength + 24;
      const uint32_t unicodeSize = r.u32(at);
      at += 4;
      // When present, the Unicode path replaces the code page one, which may lack characters. Its
      // byte count and a two-byte field take the 6 bytes skipped here.
      if (unicodeSize > 0) {
        const uint32_t bytes = r.u32(at);
        at += 6;
        path = Texts::utf16(r, at, bytes / 2);
        at += bytes;
      }
      std::string prefix;
      // The level count becomes leading steps upwards: 2 and a path of a.xls give ..\..\a.xls.
      for (uint16_t i = 0; i < up; ++i) prefix += "..\\";
      link.target = prefix + path;
      link.kind = "file";
    } else {
      return;  // a moniker of another kind: no link that can be told
    }
  }
  if ((flags & 0x08) != 0) counted(link.place);
  // Without a target the link leads to a place in this workbook.
  if (link.kind.empty()) link.kind = "place";
  // A link with any field past the record's end is dropped whole, since a clipped address would
  // point elsewhere.
  if (r.shortRead) return;
  out_.links.push_back(std::move(link));
}

// HLINKTOOLTIP: its own ID, the cells, the tip (UTF-16, NUL at its end).
void Builder::tip(const Record& record) {
  const Bytes r = bytesOf(record);
  if (r.size() < 10) return;
  const CellRange range{r.u16(2), r.u16(4), r.u16(6), r.u16(8)};
  // Searched from the newest link back, so that of several links on the same range the latest gets
  // the tip. A tip must come after its link; one that matches none is dropped.
  for (auto it = out_.links.rbegin(); it != out_.links.rend(); ++it) {
    if (it->range == range) {
      it->tip = Texts::utf16(r, 10, (r.size() - 10) / 2);
      return;
    }
  }
}

SheetDetails Builder::build(std::optional<size_t> index, const std::optional<std::string>& name) {
  globals();
  // A given index wins over the name. With neither, or with a name not found, the state keeps its
  // default.
  if (!index && name) {
    const auto found = std::find(names_.sheets.begin(), names_.sheets.end(), *name);
    if (found != names_.sheets.end()) index = static_cast<size_t>(found - names_.sheets.begin());
  }
  if (index && *index < out_.sheetStates.size()) out_.state = out_.sheetStates[*index];
  formulas();
  // Sets make the hidden rows and columns sorted and free of repeats, even when records overlap.
  std::set<uint32_t> rows, cols;
  for (const Record& record : records_) {
    if (record.globals) continue;
    switch (record.id) {
      case kRecordMergedCells:
        merged(record);
        break;
      case kRecordRow:
        row(record, rows);
        break;
      case kRecordColInfo:
        column(record, cols);
        break;
      case kRecordHLink:
        if (record.version >= 8) link(record);
        break;
      case kRecordHLinkTooltip:
        tip(record);
        break;
      default:
        break;
    }
  }
  out_.hiddenRows.assign(rows.begin(), rows.end());
  out_.hiddenCols.assign(cols.begin(), cols.end());
  notes();
  return std::move(out_);
}

}  // namespace

// A range of one cell is written as that cell alone, without a colon.
std::string rangeName(const CellRange& range) {
  std::string first = cellName(range.firstRow, range.firstCol);
  if (range.firstRow == range.lastRow && range.firstCol == range.lastCol) return first;
  return first + ":" + cellName(range.lastRow, range.lastCol);
}

std::string shownFormula(const SheetFormula& formula) {
  if (formula.kind == SheetFormula::Kind::Array || formula.kind == SheetFormula::Kind::Table)
    return "{=" + formula.text + "}";
  return "=" + formula.text;
}

FormulaTexts shownFormulas(const std::vector<SheetFormula>& formulas) {
  FormulaTexts out;
  for (const SheetFormula& formula : formulas)
    out.emplace(cellKey(formula.row, formula.col), shownFormula(formula));
  return out;
}

const char* stateName(SheetState state) {
  switch (state) {
    case SheetState::Hidden:
      return "hidden";
    case SheetState::VeryHidden:
      return "very hidden";
    case SheetState::Visible:
      break;
  }
  return "visible";
}

void DetailsCollector::take(void* collector, const cellsift::DetailRecord& record) {
  static_cast<DetailsCollector*>(collector)->add(record);
}

// The body is copied, so the collector does not depend on the reader's buffer after the call.
void DetailsCollector::add(const cellsift::DetailRecord& record) {
  Record kept{record.id,
              record.biffVersion,
              record.globals,
              std::vector<uint8_t>(record.body, record.body + record.length),
              {}};
  // The CONTINUE records after a TXO (its text) or an EXTERNSHEET (more of its table).
  if (record.id == kRecordTxo || record.id == kRecordExternSheet) {
    size_t at = 0;
    // Each step needs a full 4-byte header and its whole body. The bytes 3C 00 05 00 are a
    // CONTINUE of 5 bytes, so the position moves by 9. The first other record, or one cut short,
    // ends the run.
    while (at + 4 <= record.nextLength) {
      const uint8_t* p = record.next + at;
      const auto id = static_cast<uint16_t>(p[0] | (p[1] << 8));
      const auto length = static_cast<uint16_t>(p[2] | (p[3] << 8));
      if (id != kRecordContinue || at + 4 + length > record.nextLength) break;
      kept.continues.emplace_back(p + 4, p + 4 + length);
      at += 4u + length;
    }
  }
  records_.push_back(std::move(kept));
}

// Each call uses a fresh Builder and leaves the records in place, so it can be repeated for
// another sheet name or index.
SheetDetails DetailsCollector::finish(uint16_t codePage, std::optional<size_t> index,
                                      const std::optional<std::string>& name) const {
  return Builder(records_, codePage).build(index, name);
}

}  // namespace cellsift::reading
