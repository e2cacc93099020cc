// BOF and EOF: the substreams and the passes over them.
#include "biff/dispatcher.h"
#include "biff/record_ids.h"
#include "cells/grids.h"

// BOF body:
//
//   offset  width  field                                   site
//   0       2      version word; 0x0600 marks BIFF8         756
//   2       2      substream type; 5 = workbook globals     775
//   4       rest   not read
RecordResult handleBof(ParseState& state, uint16_t recordId, uint16_t remaining) {
  const uint16_t versionWord = fieldU16(state, remaining, 756);
  if (versionWord == 0x0600) {
    state.biffVersion = 8;
  } else if (recordId == kRecordBofBiff2) {
    state.biffVersion = 2;
  } else if (recordId == kRecordBofBiff3) {
    state.biffVersion = 3;
  } else if (recordId == kRecordBofBiff4) {
    state.biffVersion = 4;
  } else {
    state.biffVersion = 7;
  }
  state.substreamType = fieldU16(state, remaining, 775);
  state.awaitingBof = false;
  return commonTail(state, remaining);
}

namespace {

constexpr uint16_t kSubstreamGlobals = 5;

RecordResult beginPass(ParseState& state, ParsePass pass, int32_t position) {
  state.position = position;
  state.pass = pass;
  return RecordResult::Continue;
}

}  // namespace

// EOF: nothing of its body is read. The first EOF handled in a pass ends it.
RecordResult handleEof(ParseState& state, int outputCount) {
  switch (state.pass) {
    case ParsePass::Directory:
      state.awaitingBof = true;
      if (state.requestedSheet[0] != '\0' && state.biffVersion >= 7) {
        if (state.sheetOffset == 0) {
          raiseFormatError(state, "Requested sheet: '%s' not found.\n", state.requestedSheet);
        }
        return beginPass(state, ParsePass::Extent, state.sheetOffset);
      }
      if (state.substreamType == kSubstreamGlobals) return emitSheetList(state, outputCount);
      if (state.biffVersion >= 7) return RecordResult::Stop;  // a lone worksheet: no result
      return beginPass(state, ParsePass::Extent, 0);          // one sheet: walk it from the start
    case ParsePass::Extent:
      if (!allocateGrids(state, outputCount)) return RecordResult::Stop;
      return beginPass(state, ParsePass::Fill, state.sheetOffset);
    case ParsePass::Fill:
      break;
  }
  return RecordResult::Stop;
}
