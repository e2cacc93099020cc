// Text cells: LABELSST (a shared string by index) and LABEL (the text in the record).
#include <cstring>

#include "biff/cell_records.h"
#include "biff/messages.h"
#include "biff/record_fields.h"
#include "biff/record_handlers.h"
#include "biff/shared_strings.h"
#include "cells/grids.h"
#include "cells/shared_text_cells.h"

namespace cellsift {

// LABELSST body:
//
//   offset  width  field                         site
//   0       2      row                           1079
//   2       2      column                        1082
//   4       2      XF index; fill pass only      1088
//   6       4      string index; fill pass only  1091
//
// An index that names no stored string (past the list, no list, an empty slot)
// leaves the cell untouched.
RecordResult handleLabelSst(ParseState& state, uint16_t, uint16_t remaining) {
  const uint16_t row = fieldU16(state, remaining, 1079);
  const uint16_t col = fieldU16(state, remaining, 1082);
  if (state.pass != ParsePass::Fill) {
    noteTextExtent(state.cells, row, col);
    if (state.pass == ParsePass::Extent && state.outputCount == 2) countSharedText(state.cells, col);
    return commonTail(state, remaining);
  }
  fieldU16(state, remaining, 1088);
  const uint32_t index = fieldU32(state, remaining, 1091);
  if (state.outputCount != 2) return commonTail(state, remaining);
  if (sharedTextPresent(state, index)) storeSharedText(state.cells, row, col, index);
  return commonTail(state, remaining);
}

// LABEL body:
//
//   offset  width  field                         site
//   0       2      row                           1134
//   2       2      column                        1137
//   4       2      XF index; fill pass only      1143
//   6       2      character count n             1149
//   8       1      option byte, BIFF8 only; bit 0 = two-byte characters
//   8/9     n/2n   characters; first 255 read    1161
//
// Whether the byte after the count is the option byte: labelHasOptionByte
// (biff/cell_records.h).
namespace {

bool hasOptionByte(const ParseState& state, int32_t bodyLength, uint16_t count) {
  return cursorHas(state, 1) &&
         labelHasOptionByte(state.biffVersion, bodyLength, count, state.data[state.position]);
}

}  // namespace

RecordResult handleLabel(ParseState& state, uint16_t, uint16_t remaining) {
  const int32_t bodyLength = remaining;
  const uint16_t row = fieldU16(state, remaining, 1134);
  const uint16_t col = fieldU16(state, remaining, 1137);
  if (state.pass != ParsePass::Fill) {
    noteTextExtent(state.cells, row, col);
    return commonTail(state, remaining);
  }
  fieldU16(state, remaining, 1143);
  char text[256];
  std::memset(text, 0, sizeof text);
  const uint16_t count = fieldU16(state, remaining, 1149);
  if (hasOptionByte(state, bodyLength, count)) {
    const uint8_t option = fieldU8(state, remaining, 1149);  // inside the input: cannot fail
    if ((option & 0x01) != 0) {
      vokPrintf("%s", kTwoByteTextNote);
      return commonTail(state, remaining);  // the cell is left as it is
    }
  }
  const int32_t n = count < 255 ? count : 255;
  fieldBytes(state, remaining, text, n, 1161);
  text[n] = '\0';
  if (count > 255) vokPrintf("%s", kLongLabelNote);
  // The characters past the 255th still count in `remaining`: the tail passes over them.
  if (state.outputCount != 2) return commonTail(state, remaining);
  storeText(state.cells, row, col, text);
  return commonTail(state, remaining);
}

}  // namespace cellsift
