// A sheet as CSV or TSV, and the sheet list, one name a line.
#pragma once

#include "out_sink.h"
#include "reading/sheet_details.h"
#include "reading/sheet_grids.h"
#include "reading/text_codec.h"
#include "reading_names.h"

namespace cli {

// CSV (RFC 4180 quoting) with sep ',', or TSV with sep '\t' (tabs, line breaks
// and backslashes in texts written as \t, \n, \r, \\). One line per row from row 0.
// `formulas` (--formulas): a formula's text, as a text, in place of its cell's value.
void writeDelimited(Sink& sink, const SheetGrids& grids, const TextDecoder& decoder, char sep,
                    const FormulaTexts* formulas = nullptr);

// The texts of a one-column cell matrix (the sheet list), one a line.
void writeNames(Sink& sink, const vxArray* names, const TextDecoder& decoder, bool escaped);

}  // namespace cli
