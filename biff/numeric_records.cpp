// Numeric cells: NUMBER, RK, MULRK and FORMULA.
//
// Outside the fill pass each handler reads only the cell's place and widens the
// numeric extents; in the fill pass it reads the value and stores it.
#include "biff/byte_cursor.h"
#include "biff/cell_records.h"
#include "biff/messages.h"
#include "biff/record_fields.h"
#include "biff/record_handlers.h"
#include "cells/grids.h"

namespace cellsift {
namespace {

// NUMBER and FORMULA share their first 14 bytes:
//
//   offset  width  field                         NUMBER site  FORMULA site
//   0       2      row                           1421         1213
//   2       2      column                        1424         1216
//   4       2      XF index; fill pass only      1432         1224
//   6       8      value (a formula's result)    1435         1227
//
// A formula whose result is no number has 0xFFFF in bytes 12-13: a NaN.
struct DoubleCellSites {
  int row, col, xf, value;
};

RecordResult handleDoubleCell(ParseState& state, uint16_t remaining, const DoubleCellSites& sites) {
  const uint16_t row = fieldU16(state, remaining, sites.row);
  const uint16_t col = fieldU16(state, remaining, sites.col);
  if (state.pass != ParsePass::Fill) {
    noteNumericExtent(state.cells, row, col);
    return commonTail(state, remaining);
  }
  fieldU16(state, remaining, sites.xf);
  const double value = fieldF64(state, remaining, sites.value);
  storeNumber(state.cells, row, col, value);
  return commonTail(state, remaining);
}

}  // namespace

RecordResult handleNumber(ParseState& state, uint16_t, uint16_t remaining) {
  return handleDoubleCell(state, remaining, {1421, 1424, 1432, 1435});
}

RecordResult handleFormula(ParseState& state, uint16_t, uint16_t remaining) {
  return handleDoubleCell(state, remaining, {1213, 1216, 1224, 1227});
}

// RK body:
//
//   offset  width  field                         site
//   0       2      row                           1265
//   2       2      column                        1268
//   4       2      XF index; fill pass only      1276
//   6       4      RK value; fill pass only      1279
RecordResult handleRk(ParseState& state, uint16_t, uint16_t remaining) {
  const uint16_t row = fieldU16(state, remaining, 1265);
  const uint16_t col = fieldU16(state, remaining, 1268);
  if (state.pass != ParsePass::Fill) {
    noteNumericExtent(state.cells, row, col);
    return commonTail(state, remaining);
  }
  fieldU16(state, remaining, 1276);
  const uint32_t rk = fieldU32(state, remaining, 1279);
  storeNumber(state.cells, row, col, decodeRk(rk));
  return commonTail(state, remaining);
}

// MULRK (layout in biff/cell_records.h), its sites:
//
//   field          site
//   row            1335
//   first column   1338
//   cells          1347
//   last column    1353
//
// Both size tests run in every pass, so a malformed MULRK ends the first pass that meets it.
RecordResult handleMulRk(ParseState& state, uint16_t, uint16_t remaining) {
  const int32_t bodyLength = remaining;
  const uint16_t row = fieldU16(state, remaining, 1335);
  const uint16_t first = fieldU16(state, remaining, 1338);
  const int32_t listLength = mulRkListLength(bodyLength);
  if (!mulRkListLengthHolds(listLength)) raiseFormatError(state, kMulRkSizeFormat, first);
  const uint8_t* list = fieldSpan(state, remaining, listLength, 1347);
  const uint16_t last = fieldU16(state, remaining, 1353);
  if (!mulRkSpanHolds(listLength, first, last)) raiseFormatError(state, kMulRkSpanFormat, first);
  if (state.pass == ParsePass::Fill) {
    for (int32_t i = 0; i <= last - first; ++i) {
      storeNumber(state.cells, row, static_cast<uint16_t>(first + i),
                  decodeRk(loadU32(list + mulRkValueOffset(i))));
    }
  } else {
    noteNumericExtent(state.cells, row, last);
  }
  return commonTail(state, remaining);
}

}  // namespace cellsift
