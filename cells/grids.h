// The two output grids, their extents and the occupancy map.
//
// Cells are measured (note*Extent) in the directory and extent passes, the grids
// are created once at their final size (allocateGrids), and the fill pass stores
// each value (store*) under the first-writer rule: the map holds one byte per cell
// for both kinds, and the first record that stores into a cell is its only writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "biff/parse_state.h"

namespace cellsift {

constexpr uint8_t kMapEmpty = 0;
constexpr uint8_t kMapNumber = 'n';
constexpr uint8_t kMapText = 't';

// The extent notes and the number store run once per cell: inline.
inline void noteNumericExtent(ParseState& state, uint16_t row, uint16_t col) {
  if (row > state.numericMaxRow) state.numericMaxRow = row;
  if (col > state.numericMaxCol) state.numericMaxCol = col;
}

inline void noteTextExtent(ParseState& state, uint16_t row, uint16_t col) {
  if (row > state.textMaxRow) state.textMaxRow = row;
  if (col > state.textMaxCol) state.textMaxCol = col;
}

// Creates the outputs and the map; true when the map has a cell, so a fill pass is needed.
bool allocateGrids(ParseState& state);
// Frees the map and the shared-string cells' runs (the outputs are the host's).
void releaseGrids(ParseState& state);

// The map is kept row by row, in the order the records come: the grids' own
// column-by-column order would put the cells of one row a whole column apart,
// which with 2^k rows lands every column on the same cache sets.
inline size_t mapIndex(const ParseState& state, uint16_t row, uint16_t col) {
  return static_cast<size_t>(row) * static_cast<size_t>(state.mapCols) + col;
}

// A cell outside the numeric grid (one the extent pass did not measure) is dropped.
inline void storeNumber(ParseState& state, uint16_t row, uint16_t col, double value) {
  if (row >= state.numericRows || col >= state.numericCols) return;
  const size_t m = mapIndex(state, row, col);
  if (state.cellMap[m] != kMapEmpty) return;
  state.numericData[static_cast<size_t>(col) * static_cast<size_t>(state.numericRows) + row] = value;
  state.cellMap[m] = kMapNumber;
}

// A text cell whose string is made now (LABEL); shared strings go through cells/shared_text_cells.h.
void storeText(ParseState& state, uint16_t row, uint16_t col, const char* text);

}  // namespace cellsift
