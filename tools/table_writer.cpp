/*
 * Lays a sheet out as text in two passes over its cells. The first formats each cell only to
 * measure it, which fixes the column widths and then how many columns fit the limit; the second
 * formats the shown cells again and writes them. Both passes go through the same cellText lambda,
 * which leaves its result in one shared string, so that string must be used before the next call.
 */
#include "table_writer.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "display_width.h"

namespace cli {
namespace {

constexpr size_t kMaxCellWidth = 40;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// Makes a text fit one table cell: control characters become spaces, and a text
// wider than kMaxCellWidth is cut with an ellipsis.
void tableText(std::string& text) {
  for (char& ch : text) {
    if (static_cast<uint8_t>(ch) < 0x20) ch = ' ';
  }
  if (displayWidth(text) <= kMaxCellWidth) return;
  size_t width = 0, i = 0;
  // Steps by whole UTF-8 characters, a lead byte with its continuation bytes (10xxxxxx), so the
  // cut never splits one.
  while (i < text.size()) {
    size_t n = 1;
    while (i + n < text.size() && (static_cast<uint8_t>(text[i + n]) & 0xC0) == 0x80) ++n;
    const size_t w = displayWidth(std::string_view(text).substr(i, n));
    // One column is kept back for the ellipsis: at most 39 columns of text stay.
    if (width + w > kMaxCellWidth - 1) break;
    width += w;
    i += n;
  }
  text.resize(i);
  text.append(kEllipsis);
}

void columnName(size_t col, std::string& out) {
  out.clear();
  size_t n = col + 1;
  while (n > 0) {
    // Letters come out last first, and there is no zero digit, hence the n - 1: column 25 gives Z,
    // while column 26 (n = 27) gives A, then n = 1 gives another A: AA.
    out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
}

void pad(Sink& sink, size_t n) {
  for (size_t i = 0; i < n; ++i) sink.put(' ');
}

}  // namespace

TableCut writeTable(Sink& sink, const SheetGrids& grids, const TextDecoder& decoder, size_t width,
                    const FormulaTexts* formulas) {
  const CellReader reader(grids);
  TableCut cut;
  cut.columnsTotal = reader.cols;
  // Without rows nothing is written, not even the column letters, and columnsShown stays 0.
  if (reader.rows == 0) return cut;

  std::string_view bytes;
  std::string text, name;
  char num[48];
  // The cell's shown text into `text`; true for a number (right-aligned).
  auto cellText = [&](size_t r, size_t c) {
    double number = 0;
    // Cleared for each cell because the decoder appends, and an empty cell must leave no text
    // behind.
    text.clear();
    cellsift::CellKind kind = reader.at(r, c, number, bytes);
    // A formula's text wins over the cell's shown value (a text is never shown otherwise).
    if (const std::string* shown = formulaAt(formulas, r, c)) {
      kind = cellsift::kKindText;
      bytes = *shown;
    } else if (shownText(grids, kind, number, r, c, text)) {
      tableText(text);
      return kind == cellsift::kKindNumber || kind == cellsift::kKindDate || kind == cellsift::kKindDuration;
    }
    switch (kind) {
      case cellsift::kKindEmpty:
        return false;
      case cellsift::kKindNumber:
        text.assign(num, formatNumber(number, num));
        return true;
      case cellsift::kKindDate:
      case cellsift::kKindDuration:
      case cellsift::kKindBool:
      case cellsift::kKindError:
        text.assign(num, formatKindValue(kind, number, grids, num));
        return kind == cellsift::kKindDate || kind == cellsift::kKindDuration;
      case cellsift::kKindText:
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
      cellText(r, c);
      widths[c] = std::max(widths[c], displayWidth(text));
    }
  }
  const size_t gutter = std::to_string(reader.rows).size();

  // Whole columns, as many as fit; at least one.
  size_t used = gutter;
  size_t shown = 0;
  // With a gutter of 2, widths 5, 10 and 8 and a limit of 25, used grows to 9, then 21; the third
  // column would make 31, so two are shown.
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
      if (reader.at(r, last - 1, number, bytes) != cellsift::kKindEmpty) break;
      --last;
    }
    for (size_t c = 0; c < last; ++c) {
      sink.write("  ");
      const bool isNumber = cellText(r, c);
      const size_t w = displayWidth(text);
      if (isNumber) {
        // Cannot wrap below zero: widths[c] is the maximum over these same texts.
        pad(sink, widths[c] - w);
        sink.write(text);
      } else {
        sink.write(text);
        // An empty cell before the last filled one has width 0, so it becomes blanks that keep
        // later columns aligned.
        if (c + 1 < last) pad(sink, widths[c] - w);
      }
    }
    sink.put('\n');
  }
  return cut;
}

}  // namespace cli
