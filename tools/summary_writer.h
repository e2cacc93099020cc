// --summary: what a sheet holds, without its cells: the sizes of both grids, how
// many numbers and texts were read, and the sum of the numbers.
#pragma once

#include "out_sink.h"
#include "reading/sheet_grids.h"
#include "reading_names.h"

namespace cli {

// Five lines, "name: value":
//   numeric grid: ROWS x COLS
//   text grid: ROWS x COLS        (0 x 0 when the call gave no text output)
//   numbers: N                    elements of the numeric grid that are not NaN
//   texts: N                      cells of the text grid that hold a string (an empty one too)
//   sum of numbers: S             their sum, column by column, as the shortest exact decimal
void writeSummary(Sink& sink, const SheetGrids& grids);

// The complete reading's summary, eight lines:
//   grid: ROWS x COLS
//   empty: N, numbers: N, dates: N, texts: N, truth values: N, errors: N
//                                 the cells of each kind, a line each
//   sum of numbers: S             the sum of the cells that are numbers (not
//                                 dates, truth values or errors), column by column
void writeKindSummary(Sink& sink, const SheetGrids& grids);

}  // namespace cli
