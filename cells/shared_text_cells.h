// Shared-string cells, whose strings are made at the end of the fill pass.
//
// Each shared-string cell takes a random slot and a random string of a table
// that may be far larger than the caches, and a string of the host's in a cell
// matrix kept column by column while the records come row by row. So the fill
// pass only claims the cell in the occupancy map, which decides the first
// writer there and then, and writes down its row and string index in its
// column's run; the end of the pass makes the strings column after column,
// fetching slots and strings ahead. The runs are sized by the extent pass,
// which counts the cells per column.
#pragma once

#include <cstdint>

#include "cells/cell_store.h"

namespace cellsift {

// Extent pass: one more shared-string cell in col.
void countSharedText(CellStore& cells, uint16_t col);
// Once the grids and the map exist: lays out the runs; with no string in the
// table (`tableHasSlots` false) no cell can get one, and none are made.
void prepareSharedTexts(CellStore& cells, bool tableHasSlots);
// Fill pass: the cell at (row, col) gets shared string `index`, which holds a text.
void storeSharedText(CellStore& cells, uint16_t row, uint16_t col, uint32_t index);
// End of the fill pass: makes the strings of the cells written down from the
// table's slots, then frees the runs.
void makeSharedTexts(CellStore& cells, char* const* slots);
// Frees the counts and runs.
void releaseSharedTexts(CellStore& cells);

}  // namespace cellsift
