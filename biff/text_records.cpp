// Text cells: LABELSST (a shared string by index) and LABEL (the text in the record).
#include <cstring>

#include "biff/cell_records.h"
#include "biff/complete_cells.h"
#include "biff/messages.h"
#include "biff/record_fields.h"
#include "biff/record_handlers.h"
#include "biff/shared_strings.h"
#include "biff/text_decoding.h"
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

// The complete reading's LABEL and RSTRING: the whole text as UTF-8. RSTRING
// is LABEL's layout with formatting runs after the characters; in BIFF8 its
// option byte is always there.
RecordResult handleCompleteLabel(ParseState& state, uint16_t recordId, uint16_t remaining) {
  const BodyView body = bodyView(state, remaining);
  if (!body.has(0, 4)) return commonTail(state, remaining);
  const uint16_t row = body.u16(0);
  const uint16_t col = body.u16(2);
  if (state.pass != ParsePass::Fill) {
    noteTextExtent(state.cells, row, col);
    return commonTail(state, remaining);
  }
  if (!body.has(6, 2)) return commonTail(state, remaining);
  const uint16_t count = body.u16(6);
  const bool optionByte =
      body.has(8, 1) &&
      (recordId == kRecordRString ? state.biffVersion >= 8
                                  : labelHasOptionByte(state.biffVersion, body.length, count, body.u8(8)));
  const bool twoByte = optionByte && (body.u8(8) & 0x01) != 0;
  storeBodyText(state, row, col, body, optionByte ? 9 : 8, count, twoByte);
  return commonTail(state, remaining);
}

RecordResult handleLabel(ParseState& state, uint16_t recordId, uint16_t remaining) {
  if (state.complete != nullptr) return handleCompleteLabel(state, recordId, remaining);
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

void storeBodyText(ParseState& state, uint16_t row, uint16_t col, const BodyView& body, int32_t at,
                   int32_t count, bool twoByte) {
  const int32_t width = twoByte ? 2 : 1;
  const int32_t there = body.length > at ? (body.length - at) / width : 0;
  const auto n = static_cast<size_t>(count < there ? count : there);
  const auto room = static_cast<int32_t>(utf8Room(n) + 1);
  char* text = takeTextRoom(state, room);
  const size_t length = n > 0 ? charactersToUtf8(state, body.bytes + at, n, twoByte, text) : 0;
  text[length] = '\0';
  storeText(state.cells, row, col, text);
  giveBackTextRoom(state, room);
}

// A BIFF8 text that may go on in CONTINUE records after this one's body.
void storeContinuedText(ParseState& state, uint16_t row, uint16_t col, const BodyView& body,
                        uint16_t remaining) {
  int32_t left = body.u16(0);
  bool twoByte = (body.u8(2) & 0x01) != 0;
  const auto room = static_cast<int32_t>(utf8Room(static_cast<size_t>(left)) + 1);
  char* text = takeTextRoom(state, room);
  size_t length = 0;
  Utf16Decoder decoder;
  const uint8_t* part = body.bytes + 3;
  int32_t partLength = body.length - 3;
  int64_t next = static_cast<int64_t>(state.position) + remaining;  // the next record's header
  for (;;) {
    const int32_t width = twoByte ? 2 : 1;
    const int32_t n = left < partLength / width ? left : partLength / width;
    if (twoByte) {
      length += decoder.decode(part, static_cast<size_t>(n), text + length);
    } else {
      length += decoder.finish(text + length);
      length += oneByteToUtf8(state, part, static_cast<size_t>(n), text + length);
    }
    left -= n;
    if (left == 0 || next < 0 || next > static_cast<int64_t>(state.dataLength) - 5) break;
    const uint8_t* header = state.data + next;
    const uint16_t continuedLength = loadU16(header + 2);
    if (loadU16(header) != kRecordContinue || continuedLength == 0) break;
    twoByte = (header[4] & 0x01) != 0;
    part = header + 5;
    const int64_t there = static_cast<int64_t>(state.dataLength) - (next + 5);
    partLength = static_cast<int32_t>(continuedLength - 1 < there ? continuedLength - 1 : there);
    next += 4 + static_cast<int64_t>(continuedLength);
  }
  length += decoder.finish(text + length);
  text[length] = '\0';
  storeText(state.cells, row, col, text);
  giveBackTextRoom(state, room);
}

// STRING: a formula's text result, after its FORMULA record (which named the cell).
//
//   BIFF   layout
//   2      character count (1), characters
//   3-7    character count (2), characters
//   8      character count (2), option byte (bit 0: two-byte), characters; a
//          long text goes on in CONTINUE records, each with an option byte first
RecordResult handleString(ParseState& state, uint16_t recordId, uint16_t remaining) {
  if (state.pass != ParsePass::Fill || state.stringRow < 0) return commonTail(state, remaining);
  const auto row = static_cast<uint16_t>(state.stringRow);
  const auto col = static_cast<uint16_t>(state.stringCol);
  state.stringRow = -1;
  const BodyView body = bodyView(state, remaining);
  if (recordId == kRecordBiff2String) {
    if (body.has(0, 1)) storeBodyText(state, row, col, body, 1, body.u8(0), false);
  } else if (state.biffVersion >= 8) {
    if (body.has(0, 3)) storeContinuedText(state, row, col, body, remaining);
  } else if (body.has(0, 2)) {
    storeBodyText(state, row, col, body, 2, body.u16(0), false);
  }
  return commonTail(state, remaining);
}

}  // namespace cellsift
