/*
 * Formats call results as JSON, delimited text, an aligned table or a list of names. The JSON side
 * walks each array in storage order, recursing into cells. For the sheet forms, CellReader lays
 * the number and text grids over each other and decides what each cell shows; writeDelimited reads
 * it through RowBand in row order, while writeTable reads it directly, once to measure and once to
 * write. Text reaches the readable forms through the decoder, but JSON maps its bytes directly.
 */
#include "result_writers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace cli {

// Writes no terminating zero and returns the length, so callers build a string_view from both. The
// buffer must have room for 32 characters, the bound given to to_chars.
size_t formatNumber(double value, char* out) {
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);
    return 3;
  }
  if (std::isinf(value)) {
    if (value < 0) {
      std::memcpy(out, "-inf", 4);
      return 4;
    }
    std::memcpy(out, "inf", 3);
    return 3;
  }
  // -0.0 == 0 is true, so only the sign bit tells the zeros apart. to_chars would write this one
  // as -0, without the fraction.
  if (value == 0 && std::signbit(value)) {
    std::memcpy(out, "-0.0", 4);
    return 4;
  }
  // Without a precision, to_chars gives the shortest text that reads back as the same double: 0.1
  // stays 0.1.
  const auto r = std::to_chars(out, out + 32, value);
  return static_cast<size_t>(r.ptr - out);
}

void charBytes(const vxArray* array, std::string& out) {
  const size_t count = standin::rowsOf(array) * standin::colsOf(array);
  // One byte more than the elements, for the terminating zero: a 1 by 5 array gets 6. The last
  // resize then cuts at the first zero byte, so an embedded zero ends the text.
  out.resize(count + 1);
  vxGetString_730(array, out.data(), count + 1);
  out.resize(std::strlen(out.c_str()));
}

namespace {

// ---- JSON ----------------------------------------------------------------

void jsonString(Sink& sink, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  sink.put('"');
  for (const char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    switch (b) {
      case '"':
        sink.write("\\\"");
        break;
      case '\\':
        sink.write("\\\\");
        break;
      case '\b':
        sink.write("\\b");
        break;
      case '\f':
        sink.write("\\f");
        break;
      case '\n':
        sink.write("\\n");
        break;
      case '\r':
        sink.write("\\r");
        break;
      case '\t':
        sink.write("\\t");
        break;
      default:
        if (b < 0x20) {
          const char esc[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
          sink.write(std::string_view(esc, 6));
        } else if (b < 0x80) {
          sink.put(ch);
        } else {  // U+0080..U+00FF in UTF-8
          // Each high byte becomes the code point of the same value, whatever the code page: 0xE9
          // gives 0xC3 0xA9. The output is thus valid UTF-8, and a reader can get the original
          // bytes back from the code points.
          sink.put(static_cast<char>(0xC0 | (b >> 6)));
          sink.put(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
  }
  sink.put('"');
}

void jsonNumber(Sink& sink, double value) {
  // JSON has no literal for NaN or the infinities, so they are caught before formatNumber could
  // write them bare.
  if (std::isnan(value)) {
    sink.write("null");
  } else if (std::isinf(value)) {
    sink.write(value < 0 ? "\"-inf\"" : "\"inf\"");
  } else {
    char buf[32];
    sink.write(std::string_view(buf, formatNumber(value, buf)));
  }
}

void jsonCount(Sink& sink, size_t n) {
  // A 64-bit count has at most 20 digits, so 24 bytes are enough.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  sink.write(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// Leaves the object open after the data key; jsonArray writes the value and the closing brace. cls
// is not escaped, so it has to be a plain word.
void jsonHead(Sink& sink, const char* cls, size_t rows, size_t cols) {
  sink.write("{\"class\": \"");
  sink.write(cls);
  sink.write("\", \"rows\": ");
  jsonCount(sink, rows);
  sink.write(", \"cols\": ");
  jsonCount(sink, cols);
  sink.write(", \"data\": ");
}

// scratch is one buffer shared by the whole recursion to save allocations. Each text overwrites
// it, so a text must be written out before the next one is fetched.
void jsonArray(Sink& sink, const vxArray* array, std::string& scratch) {
  if (array == nullptr) {
    sink.write("null");
    return;
  }
  const size_t rows = standin::rowsOf(array);
  const size_t cols = standin::colsOf(array);
  const size_t count = rows * cols;
  switch (standin::classOf(array)) {
    case standin::ArrayClass::Double: {
      jsonHead(sink, "double", rows, cols);
      const double* d = standin::doublesOf(array);
      sink.put('[');
      // The data is one flat list in storage order, column by column: in a 2 by 3 array the first
      // two values are column one. rows and cols let a reader rebuild the shape.
      for (size_t i = 0; i < count; ++i) {
        if (i > 0) sink.write(", ");
        jsonNumber(sink, d[i]);
      }
      sink.put(']');
      break;
    }
    case standin::ArrayClass::Uint8: {
      jsonHead(sink, "uint8", rows, cols);
      const auto* b = static_cast<const uint8_t*>(vxGetData(array));
      sink.put('[');
      for (size_t i = 0; i < count; ++i) {
        if (i > 0) sink.write(", ");
        jsonCount(sink, b[i]);
      }
      sink.put(']');
      break;
    }
    case standin::ArrayClass::Char: {
      jsonHead(sink, "char", rows, cols);
      charBytes(array, scratch);
      jsonString(sink, scratch);
      break;
    }
    case standin::ArrayClass::Cell: {
      jsonHead(sink, "cell", rows, cols);
      sink.put('[');
      for (size_t i = 0; i < count; ++i) {
        if (i > 0) sink.write(", ");
        const vxArray* cell = standin::cellAt(array, i);
        // An absent cell still takes its place in the list, or the later entries would no longer
        // match their row and column.
        if (cell == nullptr) {
          sink.write("null");
        } else if (standin::classOf(cell) == standin::ArrayClass::Char) {
          charBytes(cell, scratch);
          jsonString(sink, scratch);
        } else {
          jsonArray(sink, cell, scratch);
        }
      }
      sink.put(']');
      break;
    }
  }
  sink.put('}');
}

// ---- grids ------------------------------------------------------------------

// One sheet cell, as the readable forms show it: the text when the text grid
// holds a string there, otherwise the number when it is not NaN, otherwise empty.
struct CellReader {
  const double* numbers = nullptr;
  size_t numRows = 0, numCols = 0;
  const vxArray* const* texts = nullptr;
  size_t textRows = 0, textCols = 0;
  size_t rows = 0, cols = 0;

  explicit CellReader(const SheetGrids& g) {
    // The class is checked before the data is taken as doubles; a grid of another class counts as
    // absent and keeps zero sizes.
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
    // A grid with one zero side has no cells, so both sides become zero. Otherwise a 5 by 0 grid
    // would give five blank lines; this way rows > 0 also means cols > 0.
    if (numRows == 0 || numCols == 0) numRows = numCols = 0;
    if (textRows == 0 || textCols == 0) textRows = textCols = 0;
    // The grids may differ in size, and the sheet covers both: 3 by 2 numbers with 4 by 1 texts
    // make a sheet of 4 by 2.
    rows = std::max(numRows, textRows);
    cols = std::max(numCols, textCols);
  }

  enum class Kind { Empty, Number, Text };
  // A text's bytes, up to a zero byte as the host's vxGetString_730 gives them,
  // are in `bytes` while the grids live.
  Kind at(size_t r, size_t c, double& number, std::string_view& bytes) const {
    number = numberAt(r, c);
    return kindOf(textAt(r, c), number, bytes);
  }

  // The grids' entries at (r, c): NaN and null outside each grid.
  double numberAt(size_t r, size_t c) const {
    // Storage is column by column, so with 3 rows the cell at r = 2, c = 1 is element 1 * 3 + 2 =
    // 5.
    return r < numRows && c < numCols ? numbers[c * numRows + r] : kNoNumber;
  }
  const vxArray* textAt(size_t r, size_t c) const {
    return r < textRows && c < textCols ? texts[c * textRows + r] : nullptr;
  }

  // The cell whose text grid entry is `text` and whose number is `number` (NaN: none).
  static Kind kindOf(const vxArray* text, double number, std::string_view& bytes) {
    // A text wins over a number in the same place, and an empty string still counts as Text, not
    // Empty.
    if (text != nullptr && standin::charView(text, bytes)) {
      bytes = bytes.substr(0, bytes.find('\0'));
      return Kind::Text;
    }
    return std::isnan(number) ? Kind::Empty : Kind::Number;
  }

  static constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();
};

// Rows of both grids copied out a band at a time, row by row. The grids are kept
// column by column, so a walk along a row reads a cache line per cell, and with
// 2^k rows every line of a row falls on the same cache sets.
class RowBand {
 public:
  // Height is the cell budget divided by the columns, held between 1 and 64: 100 columns give 163,
  // cut to 64; 1000 give 16; 20000 give 0, raised to 1. The inner max avoids dividing by zero on
  // an empty sheet. The reader is kept by reference and has to outlive the band.
  explicit RowBand(const CellReader& reader)
      : reader_(reader),
        height_(std::clamp<size_t>(kBandCells / std::max<size_t>(reader.cols, 1), 1, 64)),
        numbers_(height_ * reader.cols),
        texts_(height_ * reader.cols) {}

  size_t height() const { return height_; }

  // Copies the rows from `first` on, as many as the band holds and the sheet has.
  void load(size_t first) {
    const size_t cols = reader_.cols;
    // first must be below the row count, or the unsigned subtraction wraps. A short last band
    // leaves old rows behind it: with 100 rows and height 64, the second load fills 36, and only
    // those may be read.
    const size_t count = std::min(height_, reader_.rows - first);
    // Columns are the outer loop to follow the grids' storage; the copy is laid out by row, which
    // is the order the writer reads.
    for (size_t c = 0; c < cols; ++c) {
      for (size_t i = 0; i < count; ++i) {
        numbers_[i * cols + c] = reader_.numberAt(first + i, c);
        texts_[i * cols + c] = reader_.textAt(first + i, c);
      }
    }
  }

  // Cell c of the band's row i, as CellReader::at.
  CellReader::Kind at(size_t i, size_t c, double& number, std::string_view& bytes) const {
    const size_t k = i * reader_.cols + c;
    number = numbers_[k];
    return CellReader::kindOf(texts_[k], number, bytes);
  }

 private:
  static constexpr size_t kBandCells = 16384;  // 256 KiB of band at most, but for one very wide row
  const CellReader& reader_;
  // Has to stay declared before the two vectors: members are initialised in declaration order, and
  // the vectors' sizes use it.
  size_t height_;
  std::vector<double> numbers_;
  std::vector<const vxArray*> texts_;
};

void csvField(Sink& sink, std::string_view text) {
  // Quotes are added only where a separator, quote or line break would be misread. Inside them a
  // quote is doubled, so a"b becomes "a""b".
  const bool plain = std::none_of(text.begin(), text.end(),
                                  [](char ch) { return ch == ',' || ch == '"' || ch == '\r' || ch == '\n'; });
  if (plain) {
    sink.write(text);
    return;
  }
  sink.put('"');
  for (const char ch : text) {
    if (ch == '"') sink.put('"');
    sink.put(ch);
  }
  sink.put('"');
}

void tsvField(Sink& sink, std::string_view text) {
  for (const char ch : text) {
    switch (ch) {
      case '\t':
        sink.write("\\t");
        break;
      case '\n':
        sink.write("\\n");
        break;
      case '\r':
        sink.write("\\r");
        break;
      // The backslash is escaped as well, so that a cell holding a typed backslash and t differs
      // from one holding a real tab.
      case '\\':
        sink.write("\\\\");
        break;
      default:
        sink.put(ch);
    }
  }
}

// Display width of UTF-8 text: one column a character, two for the wide
// characters of East Asian scripts.
size_t displayWidth(std::string_view s) {
  size_t width = 0;
  for (size_t i = 0; i < s.size();) {
    auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(s[k])); };
    const uint32_t c = byte(i);
    uint32_t cp = c;
    size_t n = 1;
    // The lead byte gives the sequence length, and the size checks keep the reads inside s. The
    // bytes 0xE4 0xB8 0xAD decode to 0x4E2D, in a wide range, and count as two columns.
    if (c >= 0xF0 && i + 3 < s.size()) {
      cp = ((c & 7u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) | ((byte(i + 2) & 0x3Fu) << 6) |
           (byte(i + 3) & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < s.size()) {
      cp = ((c & 15u) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < s.size()) {
      n = 2;
      // Two-byte sequences end at U+07FF, below the first wide range, so any narrow value serves
      // and the real one is not decoded.
      cp = 0x80;
    }
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
    width += wide ? 2 : 1;
    i += n;
  }
  return width;
}

constexpr size_t kMaxCellWidth = 40;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// Makes a text fit one table cell: control characters become spaces, and a text
// wider than kMaxCellWidth is cut with an ellipsis.
void tableText(std::string& text) {
  // Done before measuring, and it keeps each table row on one output line even when the cell holds
  // line breaks.
  for (char& ch : text) {
    if (static_cast<uint8_t>(ch) < 0x20) ch = ' ';
  }
  if (displayWidth(text) <= kMaxCellWidth) return;
  size_t width = 0, i = 0;
  while (i < text.size()) {
    // Takes the lead byte with its continuation bytes, so that the cut cannot split a character.
    size_t n = 1;
    while (i + n < text.size() && (static_cast<uint8_t>(text[i + n]) & 0xC0) == 0x80) ++n;
    const size_t w = displayWidth(std::string_view(text).substr(i, n));
    // One column is kept for the ellipsis. With 25 wide characters, 19 take 38 columns and a
    // twentieth would make 40, over 39, so the cell ends up 39 wide.
    if (width + w > kMaxCellWidth - 1) break;
    width += w;
    i += n;
  }
  text.resize(i);
  text.append(kEllipsis);
}

void columnName(size_t col, std::string& out) {
  out.clear();
  // Letters form a base-26 count without a zero digit, hence the - 1 in both steps. Column 27
  // starts as n = 28: 27 % 26 gives B, then n = 1 gives A, so AB.
  size_t n = col + 1;
  while (n > 0) {
    out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
}

// n is unsigned, so a caller's subtraction must not go below zero; the widths measured in
// writeTable ensure that.
void pad(Sink& sink, size_t n) {
  for (size_t i = 0; i < n; ++i) sink.put(' ');
}

}  // namespace

void writeJson(Sink& sink, const standin::CallResult& result) {
  std::string scratch;
  sink.write("{\"console\": ");
  jsonString(sink, result.console);
  sink.write(", \"error\": ");
  if (result.raised) {
    sink.write("{\"identifier\": ");
    jsonString(sink, result.error.identifier);
    sink.write(", \"message\": ");
    jsonString(sink, result.error.message);
    sink.put('}');
  } else {
    sink.write("null");
  }
  sink.write(", \"outputs\": [");
  // Outputs are listed even after a raised error, and a null one is written as null, so positions
  // match the plug-in's outputs.
  for (size_t i = 0; i < result.outputs.size(); ++i) {
    if (i > 0) sink.write(", ");
    jsonArray(sink, result.outputs[i].get(), scratch);
  }
  sink.write("]}\n");
}

void writeDelimited(Sink& sink, const SheetGrids& grids, const TextDecoder& decoder, char sep) {
  const CellReader reader(grids);
  RowBand band(reader);
  std::string_view bytes;
  std::string utf8;
  char num[32];
  for (size_t r = 0; r < reader.rows; ++r) {
    const size_t i = r % band.height();
    // Loads happen only at multiples of the band's height, so rows have to be visited in order
    // from 0.
    if (i == 0) band.load(r);
    for (size_t c = 0; c < reader.cols; ++c) {
      if (c > 0) sink.put(sep);
      double number = 0;
      switch (band.at(i, c, number, bytes)) {
        // An empty cell writes nothing, but its separator is already out, so each line has the
        // same number of fields.
        case CellReader::Kind::Empty:
          break;
        case CellReader::Kind::Number:
          sink.write(std::string_view(num, formatNumber(number, num)));
          break;
        case CellReader::Kind::Text:
          utf8.clear();
          decoder.append(bytes, utf8);
          if (sep == '\t') {
            tsvField(sink, utf8);
          } else {
            csvField(sink, utf8);
          }
          break;
      }
    }
    sink.put('\n');
  }
}

TableCut writeTable(Sink& sink, const SheetGrids& grids, const TextDecoder& decoder, size_t width) {
  const CellReader reader(grids);
  TableCut cut;
  cut.columnsTotal = reader.cols;
  // No rows also means no columns, so both counts in cut are 0 and the caller sees nothing as cut.
  if (reader.rows == 0) return cut;

  std::string_view bytes;
  std::string text, name;
  char num[32];
  // The cell's shown text into `text`; true for a number (right-aligned).
  auto cellText = [&](size_t r, size_t c) {
    double number = 0;
    text.clear();
    switch (reader.at(r, c, number, bytes)) {
      case CellReader::Kind::Empty:
        return false;
      case CellReader::Kind::Number:
        text.assign(num, formatNumber(number, num));
        return true;
      case CellReader::Kind::Text:
        decoder.append(bytes, text);
        tableText(text);
        return false;
    }
    return false;
  };

  // Column widths: the widest cell or the column's letters.
  std::vector<size_t> widths(reader.cols);
  for (size_t c = 0; c < reader.cols; ++c) {
    columnName(c, name);
    widths[c] = name.size();
  }
  for (size_t r = 0; r < reader.rows; ++r) {
    for (size_t c = 0; c < reader.cols; ++c) {
      // Only the text is wanted here. Measuring runs over all rows and goes through the same
      // function as the writing, so no cell is wider than its column later.
      cellText(r, c);
      widths[c] = std::max(widths[c], displayWidth(text));
    }
  }
  const size_t gutter = std::to_string(reader.rows).size();

  // Whole columns, as many as fit; at least one.
  size_t used = gutter;
  size_t shown = 0;
  // A width of 0 means no limit, and the first column is shown even when too wide. With a gutter
  // of 2, columns of 10 and a width of 30, used grows to 14 and 26; the next would make 38, so two
  // are shown.
  while (shown < reader.cols && (width == 0 || shown == 0 || used + 2 + widths[shown] <= width)) {
    used += 2 + widths[shown];
    ++shown;
  }
  cut.columnsShown = shown;

  pad(sink, gutter);
  for (size_t c = 0; c < shown; ++c) {
    columnName(c, name);
    sink.write("  ");
    sink.write(name);
    if (c + 1 < shown) pad(sink, widths[c] - name.size());
  }
  sink.put('\n');
  for (size_t r = 0; r < reader.rows; ++r) {
    const std::string label = std::to_string(r + 1);
    pad(sink, gutter - label.size());
    sink.write(label);
    // Trailing blanks are left off each line.
    size_t last = shown;
    while (last > 0) {
      double number = 0;
      // Looks only at the kind, without decoding. The search covers the shown columns, so a row
      // whose content lies in the cut ones gets just its label.
      if (reader.at(r, last - 1, number, bytes) != CellReader::Kind::Empty) break;
      --last;
    }
    for (size_t c = 0; c < last; ++c) {
      sink.write("  ");
      const bool isNumber = cellText(r, c);
      const size_t w = displayWidth(text);
      if (isNumber) {
        pad(sink, widths[c] - w);
        sink.write(text);
      } else {
        sink.write(text);
        // Text is padded on the right only when another cell follows; numbers are padded on the
        // left in the last column too, to stay aligned.
        if (c + 1 < last) pad(sink, widths[c] - w);
      }
    }
    sink.put('\n');
  }
  return cut;
}

void writeNames(Sink& sink, const vxArray* names, const TextDecoder& decoder) {
  if (names == nullptr || standin::classOf(names) != standin::ArrayClass::Cell) return;
  const size_t count = standin::rowsOf(names) * standin::colsOf(names);
  std::string bytes, utf8;
  for (size_t i = 0; i < count; ++i) {
    const vxArray* cell = standin::cellAt(names, i);
    if (cell != nullptr && standin::classOf(cell) == standin::ArrayClass::Char) {
      charBytes(cell, bytes);
      utf8.clear();
      decoder.append(bytes, utf8);
      sink.write(utf8);
    }
    // Written for entries without text as well, so line N of the output is entry N of the list.
    sink.put('\n');
  }
}

}  // namespace cli
