// Writing a call's results: the JSON form, a sheet as CSV, TSV or an aligned
// table, and the sheet list.
#pragma once

#include <cstddef>
#include <string>

#include "out_sink.h"
#include "standin/host.h"
#include "text_codec.h"

namespace cli {

// The shortest decimal that reads back to the same double ("-0.0" for negative
// zero, "inf", "-inf", "nan"). `out` holds at least 32 bytes; returns the length.
size_t formatNumber(double value, char* out);

// The JSON object of one call: console, error, outputs. Texts are mapped byte for
// byte (0xNN becomes U+00NN). Ends with a line break.
void writeJson(Sink& sink, const standin::CallResult& result);

// A sheet's two grids: numbers (a double matrix) and texts (a cell matrix of
// strings), either may be absent. Both begin at row 0, column 0.
struct SheetGrids {
  const vxArray* numbers = nullptr;
  const vxArray* texts = nullptr;
};

// CSV (RFC 4180 quoting) with sep ',', or TSV with sep '\t' (tabs, line breaks
// and backslashes in texts written as \t, \n, \r, \\). One line per row from row 0.
void writeDelimited(Sink& sink, const SheetGrids& grids, const TextDecoder& decoder, char sep);

struct TableCut {
  size_t columnsShown = 0;
  size_t columnsTotal = 0;
};
// An aligned table with column letters and row numbers, at most `width` display
// columns wide (0: no limit); whole sheet columns are left out on the right to
// fit, and the returned counts tell how many.
TableCut writeTable(Sink& sink, const SheetGrids& grids, const TextDecoder& decoder, size_t width);

// The texts of a one-column cell matrix (the sheet list), one a line.
void writeNames(Sink& sink, const vxArray* names, const TextDecoder& decoder);

// The 8-bit text of a character array, into `out` (reused).
void charBytes(const vxArray* array, std::string& out);

}  // namespace cli
