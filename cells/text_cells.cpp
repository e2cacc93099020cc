// Text cells: LABELSST (a shared string by index) and LABEL (the text in the record).
#include <cstring>

#include "biff/record_fields.h"
#include "biff/record_handlers.h"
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
RecordResult handleLabelSst(ParseState& state, uint16_t remaining) {
  const uint16_t row = fieldU16(state, remaining, 1079);
  const uint16_t col = fieldU16(state, remaining, 1082);
  if (state.pass != ParsePass::Fill) {
    noteTextExtent(state, row, col);
    if (state.pass == ParsePass::Extent && state.outputCount == 2) countSharedText(state, col);
    return commonTail(state, remaining);
  }
  fieldU16(state, remaining, 1088);
  const uint32_t index = fieldU32(state, remaining, 1091);
  if (state.outputCount != 2) return commonTail(state, remaining);
  if (sharedTextPresent(state, index)) storeSharedText(state, row, col, index);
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
// BIFF8 puts an option byte before the characters, but some writers give BIFF8
// sheets the earlier layout. The byte after the count is taken as the option byte
// only in a BIFF8 stream whose body has room for it and the characters it
// announces: a body of exactly 8 + n bytes is the earlier layout.
namespace {

bool hasOptionByte(const ParseState& state, int32_t bodyLength, uint16_t count) {
  if (state.biffVersion != 8 || !cursorHas(state, 1)) return false;
  const int32_t width = (state.data[state.position] & 0x01) != 0 ? 2 : 1;
  return bodyLength >= 9 + static_cast<int32_t>(count) * width;
}

}  // namespace

RecordResult handleLabel(ParseState& state, uint16_t remaining) {
  const int32_t bodyLength = remaining;
  const uint16_t row = fieldU16(state, remaining, 1134);
  const uint16_t col = fieldU16(state, remaining, 1137);
  if (state.pass != ParsePass::Fill) {
    noteTextExtent(state, row, col);
    return commonTail(state, remaining);
  }
  fieldU16(state, remaining, 1143);
  char text[256];
  std::memset(text, 0, sizeof text);
  const uint16_t count = fieldU16(state, remaining, 1149);
  if (hasOptionByte(state, bodyLength, count)) {
    const uint8_t option = fieldU8(state, remaining, 1149);  // inside the input: cannot fail
    if ((option & 0x01) != 0) {
      vokPrintf("Skipping Unicode formatted string.\n");
      return commonTail(state, remaining);  // the cell is left as it is
    }
  }
  const int32_t n = count < 255 ? count : 255;
  fieldBytes(state, remaining, text, n, 1161);
  text[n] = '\0';
  if (count > 255) vokPrintf("Truncating long label.\n");
  // The characters past the 255th still count in `remaining`: the tail passes over them.
  if (state.outputCount != 2) return commonTail(state, remaining);
  storeText(state, row, col, text);
  return commonTail(state, remaining);
}

}  // namespace cellsift
