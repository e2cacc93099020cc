// Output grids: extents, creation at the final size, and the first-writer stores.
#include "cells/grids.h"

#include <algorithm>
#include <cstring>

namespace cellsift {
namespace {

// Cells that no number reaches read as NaN in the output. The factors are widened before
// multiplying because 65,536 rows by 65,536 columns is 2^32 elements, past int32_t.
void fillNaN(CellStore& cells) {
  const size_t elements = static_cast<size_t>(cells.numericRows) * static_cast<size_t>(cells.numericCols);
  std::fill_n(cells.numericData, elements, vxGetNaN());
}

// The complete reading: the numbers, the texts and the kinds all span every cell
// measured, and the map is the kinds output.
bool allocateSameSizes(CellStore& cells, const CompleteHooks& complete) {
  const int32_t rows = std::max(cells.numericMaxRow, cells.textMaxRow) + 1;
  const int32_t cols = std::max(cells.numericMaxCol, cells.textMaxCol) + 1;
  const auto r = static_cast<size_t>(rows);
  const auto c = static_cast<size_t>(cols);
  cells.numericRows = rows;
  cells.numericCols = cols;
  cells.numericOut = vxCreateDoubleMatrix_730(r, c, vxREAL);
  cells.numericData = vxGetPr(cells.numericOut);
  fillNaN(cells);
  cells.textRows = rows;
  cells.textCols = cols;
  if (complete.text != nullptr) {
    cells.textSink = &complete;
    cells.textOut = vxCreateCellMatrix_730(0, 0);
  } else {
    cells.textOut = vxCreateCellMatrix_730(r, c);
  }
  cells.mapRows = rows;
  cells.mapCols = cols;
  uint8_t* kinds = nullptr;
  if (complete.makeKinds != nullptr) cells.kindsOut = complete.makeKinds(complete.context, r, c, &kinds);
  if (rows == 0 || cols == 0) return false;
  if (cells.kindsOut == nullptr) kinds = static_cast<uint8_t*>(vxCalloc(r, c));  // the map is the call's own
  cells.cellMap = kinds;
  if (cells.wantsXfs && complete.makeXfs != nullptr) cells.xfs = complete.makeXfs(complete.context, r, c);
  return true;
}

}  // namespace

void resetCells(CellStore& cells) {
  cells.numericMaxRow = -1;
  cells.numericMaxCol = -1;
  cells.textMaxRow = -1;
  cells.textMaxCol = -1;

  cells.numericOut = nullptr;
  cells.numericData = nullptr;
  cells.numericRows = 0;
  cells.numericCols = 0;
  cells.textOut = nullptr;
  cells.textRows = 0;
  cells.textCols = 0;
  cells.cellMap = nullptr;
  cells.kindsOut = nullptr;
  cells.wantsXfs = false;
  cells.xfs = nullptr;
  cells.mapRows = -1;
  cells.mapCols = -1;
  cells.sharedTexts = SharedTextCells{};
  cells.textSink = nullptr;
}

// Sizes are at most 65,536 each way, so an element count reaches 2^32: the host
// is given rows and columns apart and computes the product in its own width.
bool allocateGrids(CellStore& cells, bool texts, const CompleteHooks* complete) {
  if (complete != nullptr) return allocateSameSizes(cells, *complete);
  if (texts) {
    // textRows and textCols stay 0 here, so storeText drops whatever comes.
    if (cells.textMaxRow < 0) {
      cells.textOut = vxCreateCellMatrix_730(0, 0);
    } else {
      cells.textRows = cells.textMaxRow + 1;
      cells.textCols = cells.textMaxCol + 1;
      cells.textOut =
          vxCreateCellMatrix_730(static_cast<size_t>(cells.textRows), static_cast<size_t>(cells.textCols));
      cells.mapRows = cells.textRows;
      cells.mapCols = cells.textCols;
    }
  }
  if (cells.numericMaxRow < 0) {
    cells.numericOut = vxCreateDoubleMatrix_730(0, 0, vxREAL);
  } else {
    cells.numericRows = cells.numericMaxRow + 1;
    cells.numericCols = cells.numericMaxCol + 1;
    cells.numericOut = vxCreateDoubleMatrix_730(static_cast<size_t>(cells.numericRows),
                                                static_cast<size_t>(cells.numericCols), vxREAL);
    cells.numericData = vxGetPr(cells.numericOut);
    fillNaN(cells);
    // One map serves both grids, so it spans the larger of each extent: texts of 3 by 2 and
    // numbers of 2 by 5 share a map of 3 by 5. A cell inside either grid therefore has a byte in
    // it.
    cells.mapRows = std::max(cells.mapRows, cells.numericRows);
    cells.mapCols = std::max(cells.mapCols, cells.numericCols);
  }
  if (cells.mapRows > 0 && cells.mapCols > 0) {
    cells.cellMap = static_cast<uint8_t*>(
        vxCalloc(static_cast<size_t>(cells.mapRows), static_cast<size_t>(cells.mapCols)));
    return true;
  }
  return false;
}

void storeText(CellStore& cells, uint16_t row, uint16_t col, const char* text) {
  // This test must come before the map is touched: with no text grid the map may be null.
  if (row >= cells.textRows || col >= cells.textCols) return;  // not measured: dropped
  const size_t m = mapIndex(cells, row, col);
  if (cells.cellMap[m] != kMapEmpty) return;
  if (cells.textSink != nullptr) {
    cells.textSink->text(cells.textSink->context, row, col, text, std::strlen(text));
  } else {
    // The cell matrix is indexed column by column, unlike the map: with 10 rows, row 3 of column 2
    // is element 23.
    vxSetCell_730(cells.textOut, static_cast<size_t>(col) * static_cast<size_t>(cells.textRows) + row,
                  vxCreateString(text));
  }
  cells.cellMap[m] = kMapText;
}

void releaseGrids(CellStore& cells) {
  if (cells.cellMap != nullptr && cells.kindsOut == nullptr) vxFree(cells.cellMap);
  cells.cellMap = nullptr;
  cells.xfs = nullptr;  // the caller's
}

}  // namespace cellsift
