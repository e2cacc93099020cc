// Numeric cells: NUMBER, RK, MULRK, FORMULA and BOOLERR.
//
// Outside the fill pass each handler reads only the cell's place and widens the
// numeric extents; in the fill pass it reads the value and stores it. The
// complete reading stores each number with its kind (a date by its XF), and a
// formula's result of every kind.
#include "biff/byte_cursor.h"
#include "biff/cell_records.h"
#include "biff/complete_cells.h"
#include "biff/formats.h"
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
  const uint16_t xf = fieldU16(state, remaining, sites.xf);
  const double value = fieldF64(state, remaining, sites.value);
  storeNumber(state.cells, row, col, value, numberKind(state, xf), xf);
  return commonTail(state, remaining);
}

// A formula's cached result, 8 bytes: a double, or with 0xFFFF in its last two
// bytes a result of another kind, named by its first byte.
//
//   byte 0  kind          byte 2
//   0       text          (the STRING record after the FORMULA holds it)
//   1       truth value   0 or 1
//   2       error         the error's code
//   3       empty text
void storeFormulaResult(ParseState& state, uint16_t row, uint16_t col, uint16_t xf, const BodyView& body,
                        int32_t at) {
  if (body.u16(at + 6) != 0xFFFF) {
    storeNumber(state.cells, row, col, body.f64(at), numberKind(state, xf), xf);
    return;
  }
  switch (body.u8(at)) {
    case 0:
      state.stringRow = row;
      state.stringCol = col;
      break;
    case 1:
      storeNumber(state.cells, row, col, body.u8(at + 2) != 0 ? 1.0 : 0.0, kKindBool);
      break;
    case 2:
      storeNumber(state.cells, row, col, body.u8(at + 2), kKindError);
      break;
    case 3:
      storeText(state.cells, row, col, "");
      break;
    default:
      break;
  }
}

// The complete reading's FORMULA: BIFF2 gives the XF in 3 bytes of cell
// attributes (bits 0-5 of the first; 63: the IXFE record's) and the result at 7.
// That ID is BIFF2's FORMULA in a BIFF2 stream and in one whose BOF names no
// version, read by its records' IDs; a BIFF3 or 4 stream (which gives its own
// FORMULA another ID) and BIFF5-8 read it in their layout, the result at 6.
RecordResult handleCompleteFormula(ParseState& state, uint16_t recordId, uint16_t remaining) {
  const BodyView body = bodyView(state, remaining);
  const bool biff2 = recordId == kRecordFormulaBiff2 && (state.biffVersion == 2 || state.layoutsById);
  const int32_t at = biff2 ? 7 : 6;
  if (!body.has(0, 4)) return commonTail(state, remaining);
  const uint16_t row = body.u16(0);
  const uint16_t col = body.u16(2);
  if (state.pass != ParsePass::Fill) {
    noteNumericExtent(state.cells, row, col);
    return commonTail(state, remaining);
  }
  state.stringRow = -1;
  if (!body.has(at, 8)) return commonTail(state, remaining);
  const uint16_t xf = biff2 ? biff2Xf(state, body.u8(4)) : body.u16(4);
  storeFormulaResult(state, row, col, xf, body, at);
  handDetail(state, recordId, remaining);
  return commonTail(state, remaining);
}

}  // namespace

uint16_t biff2Xf(const ParseState& state, uint8_t attribute) {
  const uint16_t xf = attribute & 0x3F;
  return xf == 63 ? state.ixfe : xf;
}

RecordResult handleNumber(ParseState& state, uint16_t, uint16_t remaining) {
  return handleDoubleCell(state, remaining, {1421, 1424, 1432, 1435});
}

RecordResult handleFormula(ParseState& state, uint16_t recordId, uint16_t remaining) {
  if (state.complete != nullptr) return handleCompleteFormula(state, recordId, remaining);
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
  const uint16_t xf = fieldU16(state, remaining, 1276);
  const uint32_t rk = fieldU32(state, remaining, 1279);
  storeNumber(state.cells, row, col, decodeRk(rk), numberKind(state, xf), xf);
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
      const uint8_t* const cell = list + mulRkValueOffset(i);
      storeNumber(state.cells, row, static_cast<uint16_t>(first + i), decodeRk(loadU32(cell)),
                  numberKind(state, loadU16(cell - 2)), loadU16(cell - 2));
    }
  } else {
    noteNumericExtent(state.cells, row, last);
  }
  return commonTail(state, remaining);
}

// BOOLERR body (the complete reading):
//
//   offset  width  field
//   0       2      row
//   2       2      column
//   4       2      XF index
//   6       1      the truth value (0 or 1), or the error's code
//   7       1      1: an error
RecordResult handleBoolErr(ParseState& state, uint16_t, uint16_t remaining) {
  const BodyView body = bodyView(state, remaining);
  if (body.has(0, 4)) storeTruthOrError(state, body, 6);
  return commonTail(state, remaining);
}

void storeTruthOrError(ParseState& state, const BodyView& body, int32_t at) {
  const uint16_t row = body.u16(0);
  const uint16_t col = body.u16(2);
  if (state.pass != ParsePass::Fill) {
    noteNumericExtent(state.cells, row, col);
  } else if (body.has(at, 2)) {
    const uint8_t value = body.u8(at);
    if (body.u8(at + 1) != 0) {
      storeNumber(state.cells, row, col, value, kKindError);
    } else {
      storeNumber(state.cells, row, col, value != 0 ? 1.0 : 0.0, kKindBool);
    }
  }
}

}  // namespace cellsift
