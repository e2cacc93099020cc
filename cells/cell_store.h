// The cells of a call: the output grids, their extents, the occupancy map and
// the shared-string cells waiting for their strings. The parse state holds one;
// the functions of cells/grids.h and cells/shared_text_cells.h keep it, and know
// nothing of records or passes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interface/complete_reading.h"
#include "interface/host_api.h"

namespace cellsift {

// The occupancy map's bytes: which kind of value holds a cell, if any. The
// complete reading hands the map over as its kinds output (interface/complete_reading.h).
constexpr uint8_t kMapEmpty = kKindEmpty;
constexpr uint8_t kMapNumber = kKindNumber;
constexpr uint8_t kMapText = kKindText;

// The shared-string cells of the fill pass, whose strings are made at its end
// (cells/shared_text_cells.h). Counted per column in the extent pass; in the
// fill pass each cell's row and string index goes into its column's run of
// `entries`, and the end of the pass makes the strings column after column.
struct SharedTextCells {
  uint32_t* counts;   // owned: shared-string cells per column in the extent pass; or null
  int32_t columns;    // columns that counts covers
  uint32_t* starts;   // owned: columns + 1 offsets into entries; column c's run begins at starts[c]; or null
  uint32_t* next;     // owned: per column, the next free entry of its run; or null
  uint64_t* entries;  // owned: (row << 32 | string index), column after column; or null
};

struct CellStore {
  // Extents (rows and columns from 0; -1 = no cell of that kind)
  int32_t numericMaxRow;  // largest row of a numeric cell
  int32_t numericMaxCol;  // largest column of a numeric cell
  int32_t textMaxRow;     // largest row of a text cell
  int32_t textMaxCol;     // largest column of a text cell

  // Outputs and occupancy map
  HostArray numericOut;  // first output: real double matrix, or null
  double* numericData;   // element storage of numericOut, column by column, or null
  int32_t numericRows;   // rows of numericOut
  int32_t numericCols;   // columns of numericOut
  HostArray textOut;     // second output: cell matrix of strings, or null
  int32_t textRows;      // rows of textOut
  int32_t textCols;      // columns of textOut
  uint8_t* cellMap;      // owned (unless kindsOut holds it) occupancy map, row by row: kMap* (kKind* in the
                         // complete reading); or null
  HostArray kindsOut;    // the complete reading's third output, whose bytes are cellMap; or null
  bool wantsXfs;         // the complete reading's caller asked for each cell's XF (CompleteHooks::xfFormats)
  uint16_t* xfs;         // the XF of each number's cell, row by row as cellMap (the makeXfs hook's); or null
  int32_t mapRows;       // rows of cellMap; -1 before it is sized
  int32_t mapCols;       // columns of cellMap; -1 before it is sized

  SharedTextCells sharedTexts;  // shared-string cells waiting for the end of the fill pass
  // The complete reading's hooks when their text hook takes the texts, which
  // then make no strings of the host's (textOut is empty); else null.
  const CompleteHooks* textSink;
};

// The map is kept row by row, in the order the records come: the grids' own
// column-by-column order would put the cells of one row a whole column apart,
// which with 2^k rows lands every column on the same cache sets.
inline size_t mapIndex(const CellStore& cells, uint16_t row, uint16_t col) {
  return static_cast<size_t>(row) * static_cast<size_t>(cells.mapCols) + col;
}

}  // namespace cellsift
