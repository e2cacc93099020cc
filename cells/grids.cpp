// Output grids: extents, creation at the final size, and the first-writer stores.
#include "cells/grids.h"

#include <algorithm>

#include "cells/shared_text_cells.h"

namespace cellsift {

// Sizes are at most 65,536 each way, so an element count reaches 2^32: the host
// is given rows and columns apart and computes the product in its own width.
bool allocateGrids(ParseState& state) {
  if (state.outputCount == 2) {
    if (state.textMaxRow < 0) {
      state.textOut = vxCreateCellMatrix_730(0, 0);
    } else {
      state.textRows = state.textMaxRow + 1;
      state.textCols = state.textMaxCol + 1;
      state.textOut =
          vxCreateCellMatrix_730(static_cast<size_t>(state.textRows), static_cast<size_t>(state.textCols));
      state.mapRows = state.textRows;
      state.mapCols = state.textCols;
    }
  }
  if (state.numericMaxRow < 0) {
    state.numericOut = vxCreateDoubleMatrix_730(0, 0, vxREAL);
  } else {
    state.numericRows = state.numericMaxRow + 1;
    state.numericCols = state.numericMaxCol + 1;
    state.numericOut = vxCreateDoubleMatrix_730(static_cast<size_t>(state.numericRows),
                                                static_cast<size_t>(state.numericCols), vxREAL);
    state.numericData = vxGetPr(state.numericOut);
    const size_t elements = static_cast<size_t>(state.numericRows) * static_cast<size_t>(state.numericCols);
    std::fill_n(state.numericData, elements, vxGetNaN());
    state.mapRows = std::max(state.mapRows, state.numericRows);
    state.mapCols = std::max(state.mapCols, state.numericCols);
  }
  if (state.mapRows > 0 && state.mapCols > 0) {
    state.cellMap = static_cast<uint8_t*>(
        vxCalloc(static_cast<size_t>(state.mapRows), static_cast<size_t>(state.mapCols)));
    prepareSharedTexts(state);
    return true;
  }
  return false;
}

void storeText(ParseState& state, uint16_t row, uint16_t col, const char* text) {
  if (row >= state.textRows || col >= state.textCols) return;  // not measured: dropped
  const size_t m = mapIndex(state, row, col);
  if (state.cellMap[m] != kMapEmpty) return;
  vxSetCell_730(state.textOut, static_cast<size_t>(col) * static_cast<size_t>(state.textRows) + row,
                vxCreateString(text));
  state.cellMap[m] = kMapText;
}

void releaseGrids(ParseState& state) {
  releaseSharedTexts(state);
  if (state.cellMap != nullptr) {
    vxFree(state.cellMap);
    state.cellMap = nullptr;
  }
}

}  // namespace cellsift
