// The sheet directory: BOUNDSHEET records and the sheet-list result.
#include "biff/sheet_directory.h"

#include <cstring>
#include <initializer_list>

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

// The complete reading lists every sheet: past the first kMaxSheets, in slots
// that grow by doubling.
void addMoreSheet(ParseState& state, char* stored, bool twoByte) {
  if (state.moreSheetCount == state.moreSheetCapacity) {
    const int32_t capacity = state.moreSheetCapacity > 0 ? state.moreSheetCapacity * 2 : kMaxSheets;
    auto* names = static_cast<char**>(vxMalloc(static_cast<size_t>(capacity) * sizeof(char*)));
    auto* flags = static_cast<bool*>(vxMalloc(static_cast<size_t>(capacity) * sizeof(bool)));
    const auto count = static_cast<size_t>(state.moreSheetCount);
    if (count > 0) {
      std::memcpy(names, state.moreSheetNames, count * sizeof(char*));
      std::memcpy(flags, state.moreSheetTwoByte, count * sizeof(bool));
    }
    if (state.moreSheetNames != nullptr) vxFree(state.moreSheetNames);
    if (state.moreSheetTwoByte != nullptr) vxFree(state.moreSheetTwoByte);
    state.moreSheetNames = names;
    state.moreSheetTwoByte = flags;
    state.moreSheetCapacity = capacity;
  }
  state.moreSheetNames[state.moreSheetCount] = stored;
  state.moreSheetTwoByte[state.moreSheetCount] = twoByte;
  state.moreSheetCount += 1;
}

// Whether the sheet that the directory lists next, named `name`, is the one
// asked for. The exact reading: each sheet of the name asked for, so that the
// last of them is read. The complete reading: the sheet at the place asked for;
// a name asked for is the place of the first sheet of that name, as other
// readers take it.
bool isAsked(ParseState& state, const char* name) {
  if (state.complete == nullptr) {
    return state.requestedSheet[0] != '\0' && std::strcmp(name, state.requestedSheet) == 0;
  }
  const int64_t place = static_cast<int64_t>(state.sheetCount) + state.moreSheetCount + 1;
  if (state.askedPlace == 0 && state.nameAsked && std::strcmp(name, state.requestedSheet) == 0) {
    state.askedPlace = static_cast<uint32_t>(place);
  }
  return state.askedPlace == place;
}

// A sheet of the directory: the name, if a slot is left (the complete reading
// always has one), and the stream position of the sheet asked for.
void addSheet(ParseState& state, const char* name, size_t length, uint32_t streamPosition,
              bool twoByte = false) {
  if (isAsked(state, name)) {
    state.sheetOffset = static_cast<int32_t>(streamPosition);  // 2^31 and above become negative
  }
  if (state.sheetCount >= kMaxSheets && state.complete == nullptr) return;
  auto* stored = static_cast<char*>(vxMalloc(length + 1));
  std::memcpy(stored, name, length + 1);
  if (state.sheetCount >= kMaxSheets) {
    addMoreSheet(state, stored, twoByte);
    return;
  }
  state.sheetNames[state.sheetCount] = stored;
  state.sheetTwoByte[state.sheetCount] = twoByte;
  state.sheetCount += 1;
}

// The complete reading's BOUNDSHEET: the name as UTF-8, two-byte names included.
// A BIFF4 workbook's BOUNDSHEET holds a name alone: its sheets are found by their
// SHEETHEADER records instead.
RecordResult completeBoundSheet(ParseState& state, uint16_t remaining) {
  handDetail(state, kRecordBoundSheet, remaining);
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
  const int32_t count = state.sheetCount + state.moreSheetCount;
  auto nameAt = [&](int32_t i) {
    return i < kMaxSheets ? state.sheetNames[i] : state.moreSheetNames[i - kMaxSheets];
  };
  if (state.outputCount == 2) {
    state.cells.textOut = vxCreateCellMatrix_730(static_cast<size_t>(count), 1);
    for (int32_t i = 0; i < count; ++i) {
      vxSetCell_730(state.cells.textOut, static_cast<size_t>(i), vxCreateString(nameAt(i)));
    }
  }
  if (state.complete == nullptr) {
    state.cells.numericOut = vxCreateDoubleMatrix_730(0, 0, vxREAL);
    return RecordResult::Stop;
  }
  // The complete reading: beside each name, 1 where it is stored in two-byte characters.
  state.cells.numericOut = vxCreateDoubleMatrix_730(static_cast<size_t>(count), 1, vxREAL);
  double* flags = vxGetPr(state.cells.numericOut);
  for (int32_t i = 0; i < count; ++i) {
    flags[i] = (i < kMaxSheets ? state.sheetTwoByte[i] : state.moreSheetTwoByte[i - kMaxSheets]) ? 1.0 : 0.0;
  }
  return RecordResult::Stop;
}

void raiseSheetNotFound(ParseState& state) {
  // The complete reading met the sheet asked for in its sheet list, at position 0:
  // the workbook globals begin there, never a sheet, so the list is damaged.
  const int64_t listed = static_cast<int64_t>(state.sheetCount) + state.moreSheetCount;
  if (state.complete != nullptr && state.askedPlace != 0 && state.askedPlace <= listed) {
    raiseFormatError(state, kSheetAtGlobalsFormat, state.askedPlace);
  }
  if (state.complete != nullptr && !state.nameAsked) {
    raiseFormatError(state, kSheetPlaceNotFoundFormat, state.askedPlace,
                     state.sheetCount + state.moreSheetCount);
  }
  raiseFormatError(state, kSheetNotFoundFormat, state.requestedSheet);
}

void releaseSheetNames(ParseState& state) {
  for (int32_t i = 0; i < state.sheetCount; ++i) {
    if (state.sheetNames[i] != nullptr) {
      vxFree(state.sheetNames[i]);
      state.sheetNames[i] = nullptr;
    }
  }
  for (int32_t i = 0; i < state.moreSheetCount; ++i) vxFree(state.moreSheetNames[i]);
  state.moreSheetCount = 0;
  for (void** block :
       {reinterpret_cast<void**>(&state.moreSheetNames), reinterpret_cast<void**>(&state.moreSheetTwoByte)}) {
    if (*block != nullptr) vxFree(*block);
    *block = nullptr;
  }
}

}  // namespace cellsift
