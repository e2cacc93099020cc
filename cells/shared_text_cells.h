// Shared-string cells, whose strings are made at the end of the fill pass.
//
// Each LABELSST cell takes a random slot and a random string of a table that may
// be far larger than the caches, and a string of the host's in a cell matrix kept
// column by column while the records come row by row. So the fill pass only
// claims the cell in the occupancy map, which decides the first writer there and
// then, and writes down its row and string index in its column's run; the end of
// the pass makes the strings column after column, fetching slots and strings
// ahead. The runs are sized by the extent pass, which counts the cells per column.
#pragma once

#include <cstdint>

#include "biff/parse_state.h"

namespace cellsift {

// Extent pass, two outputs: one more shared-string cell in col.
void countSharedText(ParseState& state, uint16_t col);
// End of the extent pass, once the grids and the map exist: lays out the runs.
void prepareSharedTexts(ParseState& state);
// Fill pass: the cell at (row, col) gets shared string `index`, which holds a text.
void storeSharedText(ParseState& state, uint16_t row, uint16_t col, uint32_t index);
// End of the fill pass: makes the strings of the cells written down, then frees the runs.
void makeSharedTexts(ParseState& state);
// Frees the counts and runs.
void releaseSharedTexts(ParseState& state);

// True when shared string `index` is in the table with a text.
inline bool sharedTextPresent(const ParseState& state, uint32_t index) {
  return index < static_cast<uint32_t>(state.sstSlotCount) &&
         ((state.sstPresent[index / 64] >> (index % 64)) & 1) != 0;
}

}  // namespace cellsift
