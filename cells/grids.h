// The two output grids, their extents and the occupancy map.
//
// Cells are measured (note*Extent) before the grids exist, the grids are
// created once at their final size (allocateGrids), and then each value is
// stored (store*) under the first-writer rule: the map holds one byte per cell
// for both kinds, and the first store into a cell is its only writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cells/cell_store.h"

namespace cellsift {

// The extent notes and the number store run once per cell: inline.
inline void noteNumericExtent(CellStore& cells, uint16_t row, uint16_t col) {
  if (row > cells.numericMaxRow) cells.numericMaxRow = row;
  if (col > cells.numericMaxCol) cells.numericMaxCol = col;
}

inline void noteTextExtent(CellStore& cells, uint16_t row, uint16_t col) {
  if (row > cells.textMaxRow) cells.textMaxRow = row;
  if (col > cells.textMaxCol) cells.textMaxCol = col;
}

// The first extents: no cell yet, no grid, no map.
void resetCells(CellStore& cells);
// Creates the outputs (the text grid only when `texts`) and the map; true when
// the map has a cell, so values are to be stored. With `complete` (the complete
// reading), all three outputs take every cell measured and the map is the kinds
// output that its hook makes.
bool allocateGrids(CellStore& cells, bool texts, const CompleteHooks* complete);
// Frees the map (the outputs are the host's).
void releaseGrids(CellStore& cells);

// The numeric grid and the map as a number store sees them. A walk that stores
// many numbers keeps one in locals; storeNumber makes one for each store.
struct NumberGrid {
  double* numbers;
  uint32_t rows;
  uint32_t cols;
  uint8_t* map;
  size_t mapCols;
  uint16_t* xfs;  // each cell's XF, where the caller asked for them; or null

  // A cell outside the grid (one that was not measured) is dropped; the first
  // writer keeps the cell, and the map its kind.
  void store(uint16_t row, uint16_t col, double value, uint8_t kind = kMapNumber) const {
    if (row >= rows || col >= cols) return;
    uint8_t& cell = map[static_cast<size_t>(row) * mapCols + col];
    if (cell != kMapEmpty) return;
    numbers[static_cast<size_t>(col) * rows + row] = value;
    cell = kind;
  }
  // The same, and the cell's XF into xfs (which is set).
  void storeWithXf(uint16_t row, uint16_t col, double value, uint8_t kind, uint16_t xf) const {
    if (row >= rows || col >= cols) return;
    const size_t at = static_cast<size_t>(row) * mapCols + col;
    if (map[at] != kMapEmpty) return;
    numbers[static_cast<size_t>(col) * rows + row] = value;
    map[at] = kind;
    xfs[at] = xf;
  }
};

inline NumberGrid numberGrid(const CellStore& cells) {
  return {
      cells.numericData, static_cast<uint32_t>(cells.numericRows), static_cast<uint32_t>(cells.numericCols),
      cells.cellMap,     static_cast<size_t>(cells.mapCols),       cells.xfs};
}

// A number with its kind, and its XF where the caller asked for them.
inline void storeNumber(CellStore& cells, uint16_t row, uint16_t col, double value, uint8_t kind = kMapNumber,
                        uint16_t xf = 0) {
  const NumberGrid grid = numberGrid(cells);
  if (grid.xfs != nullptr) {
    grid.storeWithXf(row, col, value, kind, xf);
  } else {
    grid.store(row, col, value, kind);
  }
}

// A text cell whose string is made now; shared strings go through cells/shared_text_cells.h.
void storeText(CellStore& cells, uint16_t row, uint16_t col, const char* text);

}  // namespace cellsift
