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
bool allocateGrids(ParseState& state, int outputCount);

// A cell outside the numeric grid (one the extent pass did not measure) is dropped.
inline void storeNumber(ParseState& state, uint16_t row, uint16_t col, double value) {
  if (row >= state.numericRows || col >= state.numericCols) return;
  const size_t m = static_cast<size_t>(col) * static_cast<size_t>(state.mapRows) + row;
  if (state.cellMap[m] != kMapEmpty) return;
  state.numericData[static_cast<size_t>(col) * static_cast<size_t>(state.numericRows) + row] = value;
  state.cellMap[m] = kMapNumber;
}
void storeText(ParseState& state, uint16_t row, uint16_t col, const char* text);
