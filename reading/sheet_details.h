// What a sheet holds beyond its values, read in the same call as its cells
// through the complete reading's details hook (interface/complete_reading.h):
// its formulas as text, merged ranges, state in the sheet list, hidden rows
// and columns, notes and links.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "interface/complete_reading.h"

namespace cellsift::reading {

// A block of cells, from its first row and column to its last (from 0).
struct CellRange {
  uint32_t firstRow, lastRow, firstCol, lastCol;
  bool operator==(const CellRange&) const = default;
};
// "A1:C2", or "B3" for one cell.
std::string rangeName(const CellRange& range);

struct SheetFormula {
  uint32_t row, col;
  // How the cell holds it: its own tokens, a shared formula's (expanded at the
  // cell), an array formula's (over `range`), or a data table's (over `range`).
  enum class Kind : uint8_t { Own, Shared, Array, Table } kind = Kind::Own;
  std::string text;  // A1 form, without the '='
  CellRange range{};
  bool whole = true;  // false: `text` is the formula as far as it could be read, `note` says why
  std::string note;
};
// The formula as the spreadsheet shows it: "=SUM(A1:B3)", an array formula's
// or a data table's in braces ("{=A1:A3*2}", "{=TABLE(B1,)}").
std::string shownFormula(const SheetFormula& formula);

// Each formula's shown text (shownFormula) by its cell, cellKey(row, col): what
// --formulas writes in place of the cell's value.
using FormulaTexts = std::unordered_map<uint64_t, std::string>;
constexpr uint64_t cellKey(uint64_t row, uint64_t col) { return row << 32 | col; }
FormulaTexts shownFormulas(const std::vector<SheetFormula>& formulas);
// The text of the formula at (row, col) of `formulas`, or null (also for no `formulas`).
inline const std::string* formulaAt(const FormulaTexts* formulas, size_t row, size_t col) {
  if (formulas == nullptr) return nullptr;
  const auto found = formulas->find(cellKey(row, col));
  return found != formulas->end() ? &found->second : nullptr;
}

enum class SheetState : uint8_t { Visible, Hidden, VeryHidden };
const char* stateName(SheetState state);  // "visible", "hidden", "very hidden"

struct SheetNote {
  uint32_t row, col;
  std::string author;  // BIFF8 only; empty before
  std::string text;
};

struct SheetLink {
  CellRange range;
  // "url", "file", "email" or "place" (a place in this workbook alone).
  std::string kind;
  std::string target;  // the URL ("mailto:" too) or the file; empty for a place alone
  std::string place;   // the place in the target (or in this workbook): "Sheet2!A1"
  std::string text;    // the text shown, when the link gives one
  std::string tip;     // the tip shown over it
};

struct SheetDetails {
  std::vector<SheetFormula> formulas;  // row by row
  std::vector<CellRange> merged;
  SheetState state = SheetState::Visible;
  std::vector<uint32_t> hiddenRows, hiddenCols;  // ascending
  std::vector<SheetNote> notes;
  std::vector<SheetLink> links;
  std::vector<SheetState> sheetStates;  // every sheet's of the sheet list, in order
};

// The details hook's owner for one call: it keeps the records the call hands
// it, and makes the sheet's details of them when the call is over.
class DetailsCollector {
 public:
  static void take(void* collector, const cellsift::DetailRecord& record);
  void add(const cellsift::DetailRecord& record);
  // The details of the sheet read: the one at `index` of the sheet list, or the
  // first of the name `name`; the workbook's BIFF2-7 texts are of `codePage`.
  SheetDetails finish(uint16_t codePage, std::optional<size_t> index,
                      const std::optional<std::string>& name) const;

  struct Record {
    uint16_t id;
    int32_t version;
    bool globals;
    std::vector<uint8_t> body;
    std::vector<std::vector<uint8_t>> continues;  // the CONTINUE records after it
  };

 private:
  std::vector<Record> records_;
};

}  // namespace cellsift::reading
