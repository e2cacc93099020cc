// BIFF2's own cell records, in the complete reading (the exact reading passes
// them over). Each begins with the cell's place and 3 bytes of attributes:
//
//   offset  width  field
//   0       2      row
//   2       2      column
//   4       3      attributes: byte 0 bits 0-5 the XF index (biff/complete_cells.h)
//   7              the value:
//
//   record    value
//   INTEGER   2 bytes, unsigned
//   NUMBER    8 bytes, a double
//   LABEL     character count (1), characters in the workbook's code page
//   BOOLERR   the truth value or the error's code (1), 1 for an error (1)
#include "biff/complete_cells.h"
#include "biff/formats.h"
#include "biff/record_handlers.h"
#include "cells/grids.h"

namespace cellsift {

RecordResult handleBiff2Cell(ParseState& state, uint16_t recordId, uint16_t remaining) {
  const BodyView body = bodyView(state, remaining);
  if (!body.has(0, 4)) return commonTail(state, remaining);
  const uint16_t row = body.u16(0);
  const uint16_t col = body.u16(2);
  if (recordId == kRecordBiff2BoolErr) {
    storeTruthOrError(state, body, 7);
    return commonTail(state, remaining);
  }
  if (state.pass != ParsePass::Fill) {
    if (recordId == kRecordBiff2Label) {
      noteTextExtent(state.cells, row, col);
    } else {
      noteNumericExtent(state.cells, row, col);
    }
    return commonTail(state, remaining);
  }
  if (!body.has(4, 3)) return commonTail(state, remaining);
  const uint16_t xf = biff2Xf(state, body.u8(4));
  const uint8_t kind = numberKind(state, xf);
  if (recordId == kRecordBiff2Integer) {
    if (body.has(7, 2)) storeNumber(state.cells, row, col, body.u16(7), kind, xf);
  } else if (recordId == kRecordBiff2Number) {
    if (body.has(7, 8)) storeNumber(state.cells, row, col, body.f64(7), kind, xf);
  } else if (body.has(7, 1)) {
    storeBodyText(state, row, col, body, 8, body.u8(7), false);
  }
  return commonTail(state, remaining);
}

}  // namespace cellsift
