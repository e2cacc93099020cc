// Shared-string cells: counted per column, written down in the fill pass, made at its end.
#include "cells/shared_text_cells.h"

#include <cstring>

namespace cellsift {
namespace {

void freeBlock(auto*& block) {
  if (block == nullptr) return;
  vxFree(block);
  block = nullptr;
}

}  // namespace

// The counts grow with the largest column seen: 256 (BIFF8's columns), then doubling.
void countSharedText(CellStore& store, uint16_t col) {
  SharedTextCells& cells = store.sharedTexts;
  if (col >= cells.columns) {
    int32_t columns = cells.columns > 0 ? cells.columns : 256;
    while (columns <= col) columns *= 2;
    auto* counts = static_cast<uint32_t*>(vxCalloc(static_cast<size_t>(columns), sizeof(uint32_t)));
    if (cells.counts != nullptr) {
      std::memcpy(counts, cells.counts, static_cast<size_t>(cells.columns) * sizeof(uint32_t));
      vxFree(cells.counts);
    }
    cells.counts = counts;
    cells.columns = columns;
  }
  ++cells.counts[col];
}

// Turns the counts into one run per column of the text grid. Counts exist only
// when the extent pass of a two-output call met a shared-string cell, so the text
// grid exists, holds that cell, and every counted column lies inside it: the runs
// hold at least one entry.
void prepareSharedTexts(CellStore& store, bool tableHasSlots) {
  SharedTextCells& cells = store.sharedTexts;
  if (cells.counts == nullptr) return;
  if (!tableHasSlots) {
    releaseSharedTexts(store);
    return;
  }
  const int32_t columns = store.textCols;
  cells.starts = static_cast<uint32_t*>(vxMalloc((static_cast<size_t>(columns) + 1) * sizeof(uint32_t)));
  cells.next = static_cast<uint32_t*>(vxMalloc(static_cast<size_t>(columns) * sizeof(uint32_t)));
  uint64_t total = 0;
  for (int32_t c = 0; c < columns; ++c) {
    cells.starts[c] = static_cast<uint32_t>(total);
    cells.next[c] = static_cast<uint32_t>(total);
    if (c < cells.columns) total += cells.counts[c];
  }
  cells.starts[columns] = static_cast<uint32_t>(total);
  freeBlock(cells.counts);
  cells.columns = columns;
  cells.entries = static_cast<uint64_t*>(vxCalloc(static_cast<size_t>(total), sizeof(uint64_t)));
}

// A cell outside the text grid, or past its column's count, is one the extent pass
// did not meet (the fill pass can walk other records than the extent pass): dropped.
void storeSharedText(CellStore& store, uint16_t row, uint16_t col, uint32_t index) {
  SharedTextCells& cells = store.sharedTexts;
  if (cells.entries == nullptr || row >= store.textRows || col >= store.textCols) return;
  uint32_t& next = cells.next[col];
  if (next >= cells.starts[col + 1]) return;
  const size_t m = mapIndex(store, row, col);
  if (store.cellMap[m] != kMapEmpty) return;
  cells.entries[next++] = static_cast<uint64_t>(row) << 32 | index;
  store.cellMap[m] = kMapText;
}

void makeSharedTexts(CellStore& store, char* const* slots) {
  SharedTextCells& cells = store.sharedTexts;
  if (cells.entries == nullptr) return;
  constexpr uint32_t kSlotAhead = 32;  // entries between fetching a slot and using it
  constexpr uint32_t kTextAhead = 16;  // ... and between fetching its text and using it
  const uint64_t* entries = cells.entries;
  const uint32_t total = cells.starts[store.textCols];
  const CompleteHooks* sink = store.textSink;
  // Entries past a column's last one are zero: string 0, which is a fine thing to fetch.
  auto slotOf = [&](uint32_t i) -> char* const* { return &slots[static_cast<uint32_t>(entries[i])]; };
  for (int32_t c = 0; c < store.textCols; ++c) {
    const size_t columnBase = static_cast<size_t>(c) * static_cast<size_t>(store.textRows);
    for (uint32_t i = cells.starts[c]; i < cells.next[c]; ++i) {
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
      const auto row = static_cast<uint16_t>(entries[i] >> 32);
      if (sink != nullptr) {
        const char* text = *slotOf(i);
        sink->text(sink->context, row, static_cast<size_t>(c), text, std::strlen(text));
      } else {
        vxSetCell_730(store.textOut, columnBase + row, vxCreateString(*slotOf(i)));
      }
    }
  }
  releaseSharedTexts(store);
}

void releaseSharedTexts(CellStore& store) {
  SharedTextCells& cells = store.sharedTexts;
  freeBlock(cells.counts);
  freeBlock(cells.starts);
  freeBlock(cells.next);
  freeBlock(cells.entries);
  cells.columns = 0;
}

}  // namespace cellsift
