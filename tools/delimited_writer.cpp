/*
 * Writes a sheet's grids as CSV or TSV, and a name list one name a line. Rows are read through a
 * band that is refilled as the loop goes down the sheet. A cell's text comes from its formula,
 * else its shown form, else its value by kind; texts are then quoted for CSV or escaped for TSV
 * before they reach the sink.
 */
#include "delimited_writer.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "saying.h"

namespace cli {
namespace {

// A field of CSV; `alone`: the only field of its line, which an empty one
// would leave blank (a line that CSV readers skip), so it is written "".
void csvField(Sink& sink, std::string_view text, bool alone) {
  // Quotes are needed only where the text would break the line's structure, or where an empty lone
  // field would vanish.
  const bool plain = !(alone && text.empty()) && std::none_of(text.begin(), text.end(), [](char ch) {
    return ch == ',' || ch == '"' || ch == '\r' || ch == '\n';
  });
  if (plain) {
    sink.write(text);
    return;
  }
  sink.put('"');
  for (const char ch : text) {
    // A quote inside a quoted field is doubled: a"b goes out as "a""b".
    if (ch == '"') sink.put('"');
    sink.put(ch);
  }
  sink.put('"');
}

void tsvField(Sink& sink, std::string_view text) {
  for (const char ch : text) {
    if (const char* escape = backslashEscape(ch)) {
      sink.write(escape);
    } else {
      sink.put(ch);
    }
  }
}

}  // namespace

void writeDelimited(Sink& sink, const SheetGrids& grids, const TextDecoder& decoder, char sep,
                    const FormulaTexts* formulas) {
  const CellReader reader(grids);
  RowBand band(reader);
  std::string_view bytes;
  std::string utf8;
  char num[32];
  const bool alone = sep == ',' && reader.cols == 1;
  for (size_t r = 0; r < reader.rows; ++r) {
    const size_t i = r % band.height();
    // The band holds height() rows, so it must be loaded at each multiple of that before at() is
    // asked for a row; i is the row's place within it.
    if (i == 0) band.load(r);
    for (size_t c = 0; c < reader.cols; ++c) {
      if (c > 0) sink.put(sep);
      double number = 0;
      cellsift::CellKind kind = band.at(i, c, number, bytes);
      // A formula's text wins over the cell's shown value (a text is never shown otherwise).
      if (const std::string* shown = formulaAt(formulas, r, c)) {
        // Posing as a text cell sends the formula through the decoder and the quoting below, even
        // over a number or an empty cell.
        kind = cellsift::kKindText;
        bytes = *shown;
      } else if (shownText(grids, kind, number, r, c, utf8)) {
        if (sep == '\t') {
          tsvField(sink, utf8);
        } else {
          // Shown numbers need quoting too: 1,234 would otherwise split into two fields.
          csvField(sink, utf8, alone);
        }
        continue;
      }
      switch (kind) {
        case cellsift::kKindEmpty:
          if (alone) csvField(sink, {}, true);
          break;
        case cellsift::kKindNumber:
          sink.write(std::string_view(num, formatNumber(number, num)));
          break;
        case cellsift::kKindDate:
        case cellsift::kKindDuration:
        case cellsift::kKindBool:
        case cellsift::kKindError: {
          char value[48];
          sink.write(std::string_view(value, formatKindValue(kind, number, grids, value)));
          break;
        }
        case cellsift::kKindText:
          // The decoder appends, so the previous cell's text has to be cleared first.
          utf8.clear();
          decoder.append(bytes, utf8);
          if (sep == '\t') {
            tsvField(sink, utf8);
          } else {
            csvField(sink, utf8, alone);
          }
          break;
      }
    }
    sink.put('\n');
  }
}

void writeNames(Sink& sink, const vxArray* names, const TextDecoder& decoder, bool escaped) {
  if (names == nullptr || standin::classOf(names) != standin::ArrayClass::Cell) return;
  const size_t count = standin::rowsOf(names) * standin::colsOf(names);
  std::string bytes, utf8;
  for (size_t i = 0; i < count; ++i) {
    const vxArray* cell = standin::cellAt(names, i);
    if (cell != nullptr && standin::classOf(cell) == standin::ArrayClass::Char) {
      charBytes(cell, bytes);
      utf8.clear();
      decoder.append(bytes, utf8);
      sink.write(escaped ? withControlsEscaped(utf8) : utf8);
    }
    // An entry that is not text still gets its line, so line n stays entry n.
    sink.put('\n');
  }
}

}  // namespace cli
