// A sheet's two grids as the plug-in gives them, and how the readable forms
// (CSV, TSV, the table, the summary) read a cell of them; the number and text
// forms that every writer shares.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "interface/complete_reading.h"
#include "standin/host.h"

namespace cellsift::reading {

// The shortest digits that read back to the same double, written as JavaScript
// writes a number: in plain decimals from 1e-6 to below 1e21 (100000, 0.0001,
// -2.5), else in exponent form (1e+21, 1.5e-7); "-0.0" for negative zero,
// "inf", "-inf", "nan". `out` holds at least 32 bytes; returns the length.
size_t formatNumber(double value, char* out);

// The same digits in the shorter of the plain and the exponent form, as
// std::to_chars writes them (1e+05, 0.0001): the numbers of the exact call's
// JSON. `out` holds at least 32 bytes; returns the length.
size_t formatCallNumber(double value, char* out);

// The escape of a tab, LF, CR or backslash as TSV and JSON both write it (a
// backslash and t, n, r or a backslash); null for any other byte.
inline const char* backslashEscape(char ch) {
  switch (ch) {
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\\':
      return "\\\\";
    default:
      return nullptr;
  }
}

// The 8-bit text of a character array, into `out` (reused).
void charBytes(const vxArray* array, std::string& out);

// A sheet's two grids: numbers (a double matrix) and texts (a cell matrix of
// strings), either may be absent. Both begin at row 0, column 0. The complete
// reading gives the kinds beside them: a byte a cell (cellsift::CellKind), row
// by row, over the numbers' rows and columns (which the texts share).
struct SheetGrids {
  const vxArray* numbers = nullptr;
  const vxArray* texts = nullptr;
  const uint8_t* kinds = nullptr;
  bool date1904 = false;     // the complete reading: the workbook's date system
  bool serialDates = false;  // --dates serial: a date is written as its serial number
  // The complete reading: the workbook's formats and the numbers' XFs
  // (reading/complete_call.h); with showFormats every number, date, truth
  // value and error is written as its format shows it.
  const struct ShownFormats* shown = nullptr;
  bool showFormats = false;
};

// One sheet cell, as the readable forms show it. The exact reading: the text
// when the text grid holds a string there, otherwise the number when it is not
// NaN, otherwise empty. The complete reading: its kind.
struct CellReader {
  const double* numbers = nullptr;
  size_t numRows = 0, numCols = 0;
  const vxArray* const* texts = nullptr;
  size_t textRows = 0, textCols = 0;
  size_t rows = 0, cols = 0;
  const uint8_t* kinds = nullptr;

  explicit CellReader(const SheetGrids& g) {
    if (g.numbers != nullptr && standin::classOf(g.numbers) == standin::ArrayClass::Double) {
      numbers = standin::doublesOf(g.numbers);
      numRows = standin::rowsOf(g.numbers);
      numCols = standin::colsOf(g.numbers);
    }
    if (g.texts != nullptr && standin::classOf(g.texts) == standin::ArrayClass::Cell) {
      texts = standin::cellsOf(g.texts);
      textRows = standin::rowsOf(g.texts);
      textCols = standin::colsOf(g.texts);
    }
    if (numRows == 0 || numCols == 0) numRows = numCols = 0;
    if (textRows == 0 || textCols == 0) textRows = textCols = 0;
    rows = std::max(numRows, textRows);
    cols = std::max(numCols, textCols);
    if (g.kinds != nullptr && rows == numRows && cols == numCols) kinds = g.kinds;
  }

  // A cell's kind; a date, truth value or error comes from the complete reading
  // alone. A text's bytes, up to a zero byte as the host's vxGetString_730 gives them,
  // are in `bytes` while the grids live.
  cellsift::CellKind at(size_t r, size_t c, double& number, std::string_view& bytes) const {
    number = numberAt(r, c);
    if (kinds != nullptr) return kindOf(kinds[r * cols + c], textAt(r, c), bytes);
    return kindOf(textAt(r, c), number, bytes);
  }

  // The grids' entries at (r, c): NaN and null outside each grid.
  double numberAt(size_t r, size_t c) const {
    return r < numRows && c < numCols ? numbers[c * numRows + r] : kNoNumber;
  }
  const vxArray* textAt(size_t r, size_t c) const {
    return r < textRows && c < textCols ? texts[c * textRows + r] : nullptr;
  }

  // The cell whose text grid entry is `text` and whose number is `number` (NaN: none).
  static cellsift::CellKind kindOf(const vxArray* text, double number, std::string_view& bytes) {
    if (text != nullptr && standin::charView(text, bytes)) {
      bytes = bytes.substr(0, bytes.find('\0'));
      return cellsift::kKindText;
    }
    return std::isnan(number) ? cellsift::kKindEmpty : cellsift::kKindNumber;
  }

  // The cell of the complete reading whose kind is `kind` (any other byte: empty).
  static cellsift::CellKind kindOf(uint8_t kind, const vxArray* text, std::string_view& bytes) {
    if (kind == cellsift::kKindText) {
      if (text != nullptr && standin::charView(text, bytes)) {
        bytes = bytes.substr(0, bytes.find('\0'));
      } else {
        bytes = {};
      }
    }
    return kind <= cellsift::kKindLast ? static_cast<cellsift::CellKind>(kind) : cellsift::kKindEmpty;
  }

  static constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();
};

// Rows of both grids copied out a band at a time, row by row. The grids are kept
// column by column, so a walk along a row reads a cache line per cell, and with
// 2^k rows every line of a row falls on the same cache sets.
class RowBand {
 public:
  explicit RowBand(const CellReader& reader)
      : reader_(reader),
        height_(std::clamp<size_t>(kBandCells / std::max<size_t>(reader.cols, 1), 1, 64)),
        numbers_(height_ * reader.cols),
        texts_(height_ * reader.cols),
        kinds_(reader.kinds != nullptr ? height_ * reader.cols : 0) {}

  size_t height() const { return height_; }

  // Copies the rows from `first` on, as many as the band holds and the sheet has.
  void load(size_t first) {
    const size_t cols = reader_.cols;
    const size_t count = std::min(height_, reader_.rows - first);
    for (size_t c = 0; c < cols; ++c) {
      for (size_t i = 0; i < count; ++i) {
        numbers_[i * cols + c] = reader_.numberAt(first + i, c);
        texts_[i * cols + c] = reader_.textAt(first + i, c);
      }
    }
    if (!kinds_.empty()) std::copy_n(reader_.kinds + first * cols, count * cols, kinds_.begin());
  }

  // Cell c of the band's row i, as CellReader::at.
  cellsift::CellKind at(size_t i, size_t c, double& number, std::string_view& bytes) const {
    const size_t k = i * reader_.cols + c;
    number = numbers_[k];
    if (!kinds_.empty()) return CellReader::kindOf(kinds_[k], texts_[k], bytes);
    return CellReader::kindOf(texts_[k], number, bytes);
  }

 private:
  static constexpr size_t kBandCells = 16384;  // 256 KiB of band at most, but for one very wide row
  const CellReader& reader_;
  size_t height_;
  std::vector<double> numbers_;
  std::vector<const vxArray*> texts_;
  std::vector<uint8_t> kinds_;  // the complete reading's
};

// A serial number's day and time in the 1900 or the 1904 date system, the
// time rounded to the millisecond; `dayNumber` is the serial's whole days
// after that rounding (0: a time alone).
struct DateParts {
  int year;
  unsigned month, day, hour, minute, second, millisecond;
  int64_t dayNumber;
};
// False when the serial names no day from the system's first to 9999-12-31.
bool dateParts(double serial, bool date1904, DateParts& parts);

// A serial number as ISO 8601 in the 1900 or the 1904 date system: the date
// alone for a whole day, the time alone for a day number of 0, both otherwise
// ("2006-02-01T13:45:00"), with the milliseconds when there are any. Returns 0
// when the serial names no day from the system's first to 9999-12-31. `out`
// holds at least 32 bytes.
size_t formatDate(double serial, bool date1904, char* out);

// The text form of a cell of the complete reading that is a date, a duration,
// a truth value or an error, into `out` (at least 48 bytes); returns the
// length. A date is ISO 8601 in the grids' date system (its serial number with
// serialDates, or when it names no day from 1900 to 9999); a duration its
// serial number (its format's form is shownText's).
size_t formatKindValue(cellsift::CellKind kind, double value, const SheetGrids& grids, char* out);

// The text cell (r, c) of kind `kind` shows, into `out`, when the grids show
// it by its format (showFormats): a number, date or duration through its XF's
// format, a truth value TRUE or FALSE, an error its text; and a duration
// always so, in its format's own form ("295:12:00"), but with serialDates.
// False for a text or an empty cell, or when the grids do not.
bool shownText(const SheetGrids& grids, cellsift::CellKind kind, double value, size_t r, size_t c,
               std::string& out);

// A number of cell (r, c) as its XF's format shows it.
std::string formattedNumber(const SheetGrids& grids, double value, size_t r, size_t c);

}  // namespace cellsift::reading
