/*
 * Writes calls, sheets and sheet lists as JSON straight into a Sink, piece by piece, without
 * building the document in memory first. Text goes through jsonString, whose `utf8` flag decides
 * whether high bytes are copied or widened to two-byte UTF-8; keys and class names written with
 * sink.write are not escaped. writeJson walks the outputs of an exact call through jsonArray,
 * which calls itself for nested cells. writeSheetJson goes row by row through a RowBand and hands
 * over to jsonDetails for what follows the cells. Commas are placed by hand, so the order of the
 * members is part of the code's correctness.
 */
#include "json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "reading/formula_text.h"
#include "reading/sheet_grids.h"
#include "reading/text_codec.h"
#include "reading_names.h"

namespace cli {
namespace {

// `utf8`: bytes from 0x80 up are written as they stand (the text is UTF-8).
void jsonString(Sink& sink, std::string_view bytes, bool utf8 = false) {
  static constexpr char kHex[] = "0123456789abcdef";
  sink.put('"');
  for (const char ch : bytes) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // characters below; as uint8_t they compare and shift as 128 to 255.
    const auto b = static_cast<uint8_t>(ch);
    // backslashEscape is asked first; the branches below see only the characters for which it
    // returns null.
    if (const char* escape = backslashEscape(ch)) {
      sink.write(escape);
    } else if (b == '"' || b == '\b' || b == '\f') {
      const char esc[2] = {'\\', b == '"' ? '"' : b == '\b' ? 'b' : 'f'};
      sink.write(std::string_view(esc, 2));
    } else if (b < 0x20) {
      const char esc[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
      sink.write(std::string_view(esc, 6));
    } else if (b < 0x80 || utf8) {
      sink.put(ch);
    } else {  // U+0080..U+00FF in UTF-8
      // The byte value is taken as the code point and split into its top two and low six bits:
      // 0xE9 gives 0xC3 0xA9.
      sink.put(static_cast<char>(0xC0 | (b >> 6)));
      sink.put(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  sink.put('"');
}

// A number of the exact call (`callForm`: as std::to_chars writes it) or of the
// complete reading.
void jsonNumber(Sink& sink, double value, bool callForm = false) {
  // JSON has no literal for NaN or the infinities: NaN becomes null, and an infinity a string, so
  // that it can still be told from a missing value.
  if (std::isnan(value)) {
    sink.write("null");
  } else if (std::isinf(value)) {
    sink.write(value < 0 ? "\"-inf\"" : "\"inf\"");
  } else {
    char buf[32];
    // Both formatters return the length they wrote into buf, which bounds the view; no closing NUL
    // is needed.
    sink.write(std::string_view(buf, callForm ? formatCallNumber(value, buf) : formatNumber(value, buf)));
  }
}

void jsonCount(Sink& sink, size_t n) {
  // A 64-bit count has at most 20 digits, so to_chars has room and its error code needs no check.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  sink.write(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

// Leaves the object open right after "data": the caller must write one value and then the closing
// brace, as jsonArray does at its end.
void jsonHead(Sink& sink, const char* cls, size_t rows, size_t cols) {
  sink.write("{\"class\": \"");
  sink.write(cls);
  sink.write("\", \"rows\": ");
  jsonCount(sink, rows);
  sink.write(", \"cols\": ");
  jsonCount(sink, cols);
  sink.write(", \"data\": ");
}

// `scratch` is one buffer lent to all levels of the recursion. That works because each text is
// written out before the next charBytes call fills the buffer again.
void jsonArray(Sink& sink, const vxArray* array, std::string& scratch) {
  if (array == nullptr) {
    sink.write("null");
    return;
  }
  const size_t rows = standin::rowsOf(array);
  const size_t cols = standin::colsOf(array);
  // The data is written as one flat list in storage order, also for a two-dimensional array;
  // "rows" and "cols" let the user of the JSON restore the shape.
  const size_t count = rows * cols;
  switch (standin::classOf(array)) {
    case standin::ArrayClass::Double: {
      jsonHead(sink, "double", rows, cols);
      const double* d = standin::doublesOf(array);
      sink.put('[');
      for (size_t i = 0; i < count; ++i) {
        if (i > 0) sink.write(", ");
        jsonNumber(sink, d[i], true);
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
        // Written as numbers, not characters: the byte 65 gives 65, not "A".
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
        // An element that was never set is null, which keeps the later elements at their own
        // index.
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

}  // namespace

void writeJson(Sink& sink, const standin::CallResult& result, const std::vector<JsonLabel>& labels) {
  std::string scratch;
  sink.put('{');
  // Each label ends in a comma, which is right even for the last one because "console" always
  // follows.
  for (const JsonLabel& label : labels) {
    jsonString(sink, label.key);
    sink.write(": ");
    // The label's flag is only a claim: when isUtf8 does not confirm it, the bytes are mapped one
    // by one instead of being copied as they are.
    jsonString(sink, label.text, label.utf8 && isUtf8(label.text));
    sink.write(", ");
  }
  sink.write("\"console\": ");
  jsonString(sink, result.console);
  sink.write(", \"error\": ");
  // "error" is present in either case, null when nothing was raised, and "outputs" follows it even
  // after an error.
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
  for (size_t i = 0; i < result.outputs.size(); ++i) {
    if (i > 0) sink.write(", ");
    jsonArray(sink, result.outputs[i].get(), scratch);
  }
  sink.write("]}\n");
}

namespace {

// "key": [...] of `items`, each written by `one`; nothing when there are none.
template <typename List, typename One>
void jsonList(Sink& sink, const char* key, const List& items, One one) {
  // The member brings its own leading comma, so it can only follow another member in an open
  // object.
  if (items.empty()) return;
  sink.write(", \"");
  sink.write(key);
  sink.write("\": [");
  bool first = true;
  for (const auto& item : items) {
    if (!first) sink.write(", ");
    first = false;
    one(item);
  }
  sink.put(']');
}

// ", "key": "text"" when the text is not empty.
void jsonField(Sink& sink, const char* key, const std::string& text) {
  // Has the same leading comma as jsonList, so something must already stand in the object before
  // it.
  if (text.empty()) return;
  sink.write(", \"");
  sink.write(key);
  sink.write("\": ");
  jsonString(sink, text, true);
}

// Continues the object that writeSheetJson has open after its "cells" and leaves the closing brace
// to it.
void jsonDetails(Sink& sink, const cellsift::reading::SheetDetails& details) {
  namespace reading = cellsift::reading;
  // Runs over the formulas once for each member: without `notes` it writes every formula, with
  // `notes` only those that are not whole, with the reason.
  auto cellMap = [&sink](const char* key, const std::vector<reading::SheetFormula>& formulas, bool notes) {
    bool first = true;
    for (const reading::SheetFormula& formula : formulas) {
      if (notes && formula.whole) continue;
      // The member is opened by the first formula that passes the filter, so a sheet whose
      // formulas are all whole gets no "formula_notes". The first one writes the comma, the key
      // and the brace, later ones only a comma.
      sink.write(first ? ", \"" : ", ");
      if (first) {
        sink.write(key);
        sink.write("\": {");
      }
      first = false;
      jsonString(sink, reading::cellName(formula.row, formula.col));
      sink.write(": ");
      jsonString(sink, notes ? formula.note : reading::shownFormula(formula), true);
    }
    // Closes the brace only if the loop opened it.
    if (!first) sink.put('}');
  };
  cellMap("formulas", details.formulas, false);
  cellMap("formula_notes", details.formulas, true);
  jsonList(sink, "merged", details.merged,
           [&sink](const reading::CellRange& range) { jsonString(sink, reading::rangeName(range)); });
  // Unlike its neighbours, the state is written whatever it is, also for a visible sheet.
  sink.write(", \"state\": ");
  jsonString(sink, reading::stateName(details.state));
  // Rows are counted from 0 inside and from 1 in the JSON: index 4 is written as 5.
  jsonList(sink, "hidden_rows", details.hiddenRows, [&sink](uint32_t row) { jsonCount(sink, row + 1u); });
  jsonList(sink, "hidden_cols", details.hiddenCols, [&sink](uint32_t col) {
    // A name in the first row is the column's letters and one digit, so cutting off the last
    // character leaves the letters: "AB1" becomes "AB".
    const std::string name = reading::cellName(0, col);
    jsonString(sink, name.substr(0, name.size() - 1));
  });
  jsonList(sink, "notes", details.notes, [&sink](const reading::SheetNote& note) {
    sink.write("{\"cell\": ");
    jsonString(sink, reading::cellName(note.row, note.col));
    jsonField(sink, "author", note.author);
    // The text is written even when empty; only the author is left out then.
    sink.write(", \"text\": ");
    jsonString(sink, note.text, true);
    sink.put('}');
  });
  jsonList(sink, "links", details.links, [&sink](const reading::SheetLink& link) {
    sink.write("{\"cells\": ");
    jsonString(sink, reading::rangeName(link.range));
    sink.write(", \"kind\": ");
    jsonString(sink, link.kind);
    jsonField(sink, "target", link.target);
    jsonField(sink, "place", link.place);
    jsonField(sink, "text", link.text);
    jsonField(sink, "tip", link.tip);
    sink.put('}');
  });
}

}  // namespace

void writeSheetJson(Sink& sink, const SheetGrids& grids, std::string_view file, std::string_view sheet,
                    const cellsift::reading::SheetDetails* details) {
  const CellReader reader(grids);
  sink.write("{\"file\": ");
  jsonString(sink, file, isUtf8(file));
  sink.write(", \"sheet\": ");
  jsonString(sink, sheet, isUtf8(sheet));
  sink.write(", \"rows\": ");
  jsonCount(sink, reader.rows);
  sink.write(", \"cols\": ");
  jsonCount(sink, reader.cols);
  sink.write(", \"cells\": [");
  // Rows are fetched in bands, and load must have run for a band before at reads from it. With a
  // height of 4, rows 0, 4 and 8 load, and row 6 is read as row 2 of its band.
  RowBand band(reader);
  std::string_view bytes;
  char value[48];
  std::string shown;
  for (size_t r = 0; r < reader.rows; ++r) {
    const size_t i = r % band.height();
    if (i == 0) band.load(r);
    sink.write(r == 0 ? "[" : ", [");
    for (size_t c = 0; c < reader.cols; ++c) {
      if (c > 0) sink.write(", ");
      double number = 0;
      const cellsift::CellKind kind = band.at(i, c, number, bytes);
      // --shown: the value as a member of an object, the shown text beside it.
      const bool beside = grids.showFormats && kind != cellsift::kKindEmpty;
      if (beside) {
        // When shownText gives nothing, the bytes that the band returned for the cell serve as the
        // shown text.
        if (!shownText(grids, kind, number, r, c, shown)) shown.assign(bytes);
        // Indexed by the cell kind, so the order must match that of CellKind. The kinds with an
        // empty name are the empty cell, which never gets here, and those that open their own
        // object in the switch.
        static constexpr const char* kMember[] = {"", "number", "", "text", "bool", "", ""};
        if (kind != cellsift::kKindDate && kind != cellsift::kKindError && kind != cellsift::kKindDuration) {
          sink.write("{\"");
          sink.write(kMember[kind]);
          sink.write("\": ");
        }
      }
      // With showFormats, 2.5 shown as 2.50 becomes {"number": 2.5, "shown": "2.50"}; without it,
      // plain 2.5.
      switch (kind) {
        case cellsift::kKindEmpty:
          sink.write("null");
          break;
        case cellsift::kKindNumber:
          jsonNumber(sink, number);
          break;
        case cellsift::kKindText:
          jsonString(sink, bytes, true);
          break;
        case cellsift::kKindBool:
          sink.write(number != 0 ? "true" : "false");
          break;
        case cellsift::kKindError:
          sink.write("{\"error\": ");
          jsonString(sink, std::string_view(value, formatKindValue(kind, number, grids, value)));
          // An error, a date and a duration are objects in either form. With showFormats the brace
          // stays open here, so that "shown" joins the same object and the end of the loop body
          // closes it.
          if (!beside) sink.put('}');
          break;
        case cellsift::kKindDate: {
          const size_t n = formatDate(number, grids.date1904, value);
          sink.write("{\"date\": ");
          // A length of 0 means that formatDate found no date for the number; the serial number is
          // still written, so the value is not lost.
          if (n > 0) {
            jsonString(sink, std::string_view(value, n));
          } else {
            sink.write("null");
          }
          sink.write(", \"serial\": ");
          jsonNumber(sink, number);
          if (!beside) sink.put('}');
          break;
        }
        case cellsift::kKindDuration:
          // In its format's own form ("295:12:00"), and its serial number.
          sink.write("{\"duration\": ");
          jsonString(sink, formattedNumber(grids, number, r, c), true);
          sink.write(", \"serial\": ");
          jsonNumber(sink, number);
          if (!beside) sink.put('}');
          break;
      }
      if (beside) {
        sink.write(", \"shown\": ");
        jsonString(sink, shown, true);
        sink.put('}');
      }
    }
    sink.put(']');
  }
  sink.put(']');
  // The details come after "cells" is closed but inside the same object, which the next line ends.
  if (details != nullptr) jsonDetails(sink, *details);
  sink.write("}\n");
}

void writeNamesJson(Sink& sink, std::string_view file, const std::vector<std::string>& names,
                    const std::vector<SheetState>& states) {
  sink.write("{\"file\": ");
  jsonString(sink, file, isUtf8(file));
  sink.write(", \"sheets\": [");
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) sink.write(", ");
    jsonString(sink, names[i], true);
  }
  sink.write("]");
  // A workbook whose given states are all visible keeps the short form without "states".
  if (std::any_of(states.begin(), states.end(), [](SheetState s) { return s != SheetState::Visible; })) {
    sink.write(", \"states\": [");
    // Runs over the names, not the states, so both lists have the same length: three names with
    // two states give a third entry for a visible sheet.
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) sink.write(", ");
      jsonString(sink, stateName(i < states.size() ? states[i] : SheetState::Visible));
    }
    sink.write("]");
  }
  sink.write("}\n");
}

}  // namespace cli
