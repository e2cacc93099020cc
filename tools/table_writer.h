// A sheet as an aligned table for the terminal.
#pragma once

#include <cstddef>

#include "out_sink.h"
#include "reading/sheet_details.h"
#include "reading/sheet_grids.h"
#include "reading/text_codec.h"
#include "reading_names.h"

namespace cli {

struct TableCut {
  size_t columnsShown = 0;
  size_t columnsTotal = 0;
};
// An aligned table with column letters and row numbers, at most `width` display
// columns wide (0: no limit); whole sheet columns are left out on the right to
// fit, and the returned counts tell how many. `formulas` (--formulas): a
// formula's text in place of its cell's value.
TableCut writeTable(Sink& sink, const SheetGrids& grids, const TextDecoder& decoder, size_t width,
                    const FormulaTexts* formulas = nullptr);

}  // namespace cli
