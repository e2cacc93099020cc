// The sheet directory: BOUNDSHEET records and the sheet-list result.
#include "biff/sheet_directory.h"

#include <cstring>

#include "biff/messages.h"
#include "biff/record_fields.h"
#include "biff/record_handlers.h"
#include "biff/text_decoding.h"

namespace cellsift {

// BOUNDSHEET body:
//
//   offset  width  field                                          site
//   0       4      stream position of the sheet's BOF             1491
//   4       2      options (visibility, type); not used           1496
//   6       1      name length                                    1503 (BIFF8), 1518 (earlier)
//   7       1      option byte, BIFF8 only; bit 0 = two-byte      1507
//   7/8     n      name, one byte per character                   1526
//
// More than 256 sheets: the further names are not listed, but a match among them
// still sets sheetOffset.
namespace {

// A sheet of the directory: the name, if a slot is left, and the stream position
// of the sheet asked for.
void addSheet(ParseState& state, const char* name, size_t length, uint32_t streamPosition,
              bool twoByte = false) {
  if (state.requestedSheet[0] != '\0' && std::strcmp(name, state.requestedSheet) == 0) {
    state.sheetOffset = static_cast<int32_t>(streamPosition);  // 2^31 and above become negative
  }
  if (state.sheetCount < kMaxSheets) {
    auto* stored = static_cast<char*>(vxMalloc(length + 1));
    std::memcpy(stored, name, length + 1);
    state.sheetNames[state.sheetCount] = stored;
    state.sheetTwoByte[state.sheetCount] = twoByte;
    state.sheetCount += 1;
  }
}

// The complete reading's BOUNDSHEET: the name as UTF-8, two-byte names included.
// A BIFF4 workbook's BOUNDSHEET holds a name alone: its sheets are found by their
// SHEETHEADER records instead.
RecordResult completeBoundSheet(ParseState& state, uint16_t remaining) {
  const BodyView body = bodyView(state, remaining);
  if (state.biffVersion <= 4 || !body.has(0, 7)) return commonTail(state, remaining);
  const bool biff8 = state.biffVersion >= 8;
  const int32_t count = body.u8(6);
  const bool twoByte = biff8 && body.has(7, 1) && (body.u8(7) & 0x01) != 0;
  const int32_t at = biff8 ? 8 : 7;
  const int32_t width = twoByte ? 2 : 1;
  const int32_t there = body.length > at ? (body.length - at) / width : 0;
  const auto n = static_cast<size_t>(count < there ? count : there);
  char name[utf8Room(255) + 1];
  const size_t length = n > 0 ? charactersToUtf8(state, body.bytes + at, n, twoByte, name) : 0;
  name[length] = '\0';
  addSheet(state, name, length, body.u32(0), twoByte);
  return commonTail(state, remaining);
}

}  // namespace

// BOUNDSHEET body:
//
//   offset  width  field                                          site
//   0       4      stream position of the sheet's BOF             1491
//   4       2      options (visibility, type); not used           1496
//   6       1      name length                                    1503 (BIFF8), 1518 (earlier)
//   7       1      option byte, BIFF8 only; bit 0 = two-byte      1507
//   7/8     n      name, one byte per character                   1526
//
// More than 256 sheets: the further names are not listed, but a match among them
// still sets sheetOffset.
RecordResult handleBoundSheet(ParseState& state, uint16_t, uint16_t remaining) {
  if (state.complete != nullptr) return completeBoundSheet(state, remaining);
  const uint32_t streamPosition = fieldU32(state, remaining, 1491);
  fieldU16(state, remaining, 1496);
  uint8_t nameLength = 0;
  if (state.biffVersion >= 8) {
    nameLength = fieldU8(state, remaining, 1503);
    const uint8_t optionByte = fieldU8(state, remaining, 1507);
    if ((optionByte & 0x01) != 0) {
      raiseFormatError(state, "%s", kTwoByteSheetNameMessage);
    }
  } else {
    nameLength = fieldU8(state, remaining, 1518);
  }
  // Read into a local buffer first, so that a failed read leaves no block unowned.
  char name[256];
  fieldBytes(state, remaining, name, nameLength, 1526);
  name[nameLength] = '\0';
  addSheet(state, name, nameLength, streamPosition);
  return commonTail(state, remaining);
}

// SHEETHEADER (the complete reading, in a BIFF4 workbook's globals): the sheet's
// substream follows the record.
//
//   offset  width  field
//   0       4      the sheet substream's length
//   4       1      name length n
//   5       n      name
RecordResult handleSheetHeader(ParseState& state, uint16_t, uint16_t remaining) {
  const BodyView body = bodyView(state, remaining);
  if (!state.biff4Workbook || state.pass != ParsePass::Directory || !body.has(0, 5)) {
    return commonTail(state, remaining);
  }
  const int32_t count = body.u8(4);
  const auto n = static_cast<size_t>(count < body.length - 5 ? count : body.length - 5);
  char name[utf8Room(255) + 1];
  const size_t length = n > 0 ? oneByteToUtf8(state, body.bytes + 5, n, name) : 0;
  name[length] = '\0';
  addSheet(state, name, length, static_cast<uint32_t>(state.position + remaining));
  return commonTail(state, remaining);
}

RecordResult emitSheetList(ParseState& state) {
  if (state.sheetCount == 0) return RecordResult::Stop;
  if (state.outputCount == 2) {
    state.cells.textOut = vxCreateCellMatrix_730(static_cast<size_t>(state.sheetCount), 1);
    for (int32_t i = 0; i < state.sheetCount; ++i) {
      vxSetCell_730(state.cells.textOut, static_cast<size_t>(i), vxCreateString(state.sheetNames[i]));
    }
  }
  if (state.complete == nullptr) {
    state.cells.numericOut = vxCreateDoubleMatrix_730(0, 0, vxREAL);
    return RecordResult::Stop;
  }
  // The complete reading: beside each name, 1 where it is stored in two-byte characters.
  state.cells.numericOut = vxCreateDoubleMatrix_730(static_cast<size_t>(state.sheetCount), 1, vxREAL);
  double* flags = vxGetPr(state.cells.numericOut);
  for (int32_t i = 0; i < state.sheetCount; ++i) flags[i] = state.sheetTwoByte[i] ? 1.0 : 0.0;
  return RecordResult::Stop;
}

void releaseSheetNames(ParseState& state) {
  for (int32_t i = 0; i < state.sheetCount; ++i) {
    if (state.sheetNames[i] != nullptr) {
      vxFree(state.sheetNames[i]);
      state.sheetNames[i] = nullptr;
    }
  }
}

}  // namespace cellsift
