// Output grids: extents, creation at the final size, and the first-writer stores.
#include "cells/grids.h"

#include <algorithm>
#include <cstring>

namespace {

// After preparePendingTexts, textRuns holds textRunColumns next free entries,
// then textRunColumns + 1 starts: column c's entries are [start c, start c+1).
uint32_t* runStarts(ParseState& state) { return state.textRuns + state.textRunColumns; }

// Turns the counts into runs of the list and allocates it; without texts to
// keep, or a text grid, there is no list and every cell is stored at once.
void preparePendingTexts(ParseState& state) {
  if (state.textRuns == nullptr) return;
  if (state.textOut == nullptr || state.textRows == 0 || state.sstSlotCount == 0) {
    releasePendingTexts(state);
    return;
  }
  // Every counted column is below textCols: the extent pass noted it.
  const int32_t columns = state.textCols;
  auto* runs = static_cast<uint32_t*>(vxMalloc((2 * static_cast<size_t>(columns) + 1) * sizeof(uint32_t)));
  uint64_t total = 0;
  for (int32_t c = 0; c < columns; ++c) {
    runs[columns + c] = static_cast<uint32_t>(total);
    runs[c] = static_cast<uint32_t>(total);
    if (c < state.textRunColumns) total += state.textRuns[c];
  }
  runs[2 * columns] = static_cast<uint32_t>(total);
  vxFree(state.textRuns);
  state.textRuns = runs;
  state.textRunColumns = columns;
  if (total == 0) {
    releasePendingTexts(state);
    return;
  }
  state.pendingTexts = static_cast<uint64_t*>(vxCalloc(static_cast<size_t>(total), sizeof(uint64_t)));
}

}  // namespace

// The counts grow with the largest column seen: 256 (BIFF8's columns), then doubling.
void countSharedText(ParseState& state, uint16_t col) {
  if (col >= state.textRunColumns) {
    int32_t columns = state.textRunColumns > 0 ? state.textRunColumns : 256;
    while (columns <= col) columns *= 2;
    auto* counts = static_cast<uint32_t*>(vxCalloc(static_cast<size_t>(columns), sizeof(uint32_t)));
    if (state.textRuns != nullptr) {
      std::memcpy(counts, state.textRuns, static_cast<size_t>(state.textRunColumns) * sizeof(uint32_t));
      vxFree(state.textRuns);
    }
    state.textRuns = counts;
    state.textRunColumns = columns;
  }
  ++state.textRuns[col];
}

void storeSharedText(ParseState& state, uint16_t row, uint16_t col, uint32_t index) {
  if (state.pendingTexts != nullptr && row < state.textRows && col < state.textCols) {
    uint32_t& next = state.textRuns[col];
    if (next < runStarts(state)[col + 1]) {
      const size_t m = mapIndex(state, row, col);
      if (state.cellMap[m] != kMapEmpty) return;
      state.pendingTexts[next++] = static_cast<uint64_t>(row) << 32 | index;
      state.cellMap[m] = kMapText;
      return;
    }
  }
  // No list, a cell outside the grid (dropped there), or more cells in this
  // column than the extent pass counted: stored at once.
  storeText(state, row, col, state.sstSlots[index]);
}

void storePendingTexts(ParseState& state) {
  if (state.pendingTexts == nullptr) return;
  constexpr uint32_t kSlotAhead = 32;  // entries between fetching a slot and using it
  constexpr uint32_t kTextAhead = 16;  // ... and between fetching its text and using it
  const uint64_t* pending = state.pendingTexts;
  const uint32_t* starts = runStarts(state);
  const uint32_t total = starts[state.textCols];
  // Entries past a column's last one are zero: string 0, which is a fine thing to fetch.
  auto slotOf = [&](uint32_t i) -> char** { return &state.sstSlots[static_cast<uint32_t>(pending[i])]; };
  for (int32_t c = 0; c < state.textCols; ++c) {
    const size_t columnBase = static_cast<size_t>(c) * static_cast<size_t>(state.textRows);
    for (uint32_t i = starts[c]; i < state.textRuns[c]; ++i) {
      if (i + kSlotAhead < total) __builtin_prefetch(slotOf(i + kSlotAhead));
      // Texts lie back to back at any offset, so even a short one often ends in
      // the next cache line: both lines are fetched. A prefetch reads nothing, so
      // the next line may lie past the end of the chunk.
      const char* ahead = i + kTextAhead < total ? *slotOf(i + kTextAhead) : nullptr;
      if (ahead != nullptr) {
        const auto text = reinterpret_cast<uintptr_t>(ahead);
        __builtin_prefetch(ahead);
        __builtin_prefetch(reinterpret_cast<const void*>((text | 63) + 1));
      }
      vxSetCell_730(state.textOut, columnBase + static_cast<uint16_t>(pending[i] >> 32),
                    vxCreateString(*slotOf(i)));
    }
  }
  releasePendingTexts(state);
}

// Sizes are at most 65,536 each way, so an element count reaches 2^32: the host
// is given rows and columns apart and computes the product in its own width.
bool allocateGrids(ParseState& state, int outputCount) {
  if (outputCount == 2) {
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
    preparePendingTexts(state);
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
