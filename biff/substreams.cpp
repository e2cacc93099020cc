// BOF and EOF: the substreams and the passes over them.
#include "biff/formats.h"
#include "biff/messages.h"
#include "biff/record_fields.h"
#include "biff/record_handlers.h"
#include "biff/sheet_directory.h"
#include "cells/grids.h"
#include "cells/shared_text_cells.h"

namespace cellsift {

constexpr uint16_t kSubstreamGlobals = 5;
constexpr uint16_t kSubstreamWorksheet = 0x0010;
constexpr uint16_t kSubstreamBiff4Workbook = 0x0100;

// BOF body:
//
//   offset  width  field                                   site
//   0       2      version word; 0x0600 marks BIFF8         756
//   2       2      substream type; 5 = workbook globals     775
//   4       rest   not read
RecordResult handleBof(ParseState& state, uint16_t recordId, uint16_t remaining) {
  const uint16_t bodyLength = remaining;
  const uint16_t versionWord = fieldU16(state, remaining, 756);
  const int32_t biffVersion = bofVersion(recordId, versionWord);
  const bool first = state.biffVersion < 0;
  state.biffVersion = biffVersion;
  state.substreamType = fieldU16(state, remaining, 775);
  state.awaitingBof = false;
  // The complete reading reads a workbook's sheets by its globals' version: some
  // writers give the sheets of BIFF5 globals a BIFF8 BOF while their records keep
  // BIFF5's layouts and code page. A BOF that names no version begins one
  // BIFF2-4 sheet, whose records are read by their IDs.
  if (state.complete != nullptr) {
    const bool namesNoVersion = bofNamesNoVersion(recordId, bodyLength, versionWord);
    if (namesNoVersion) {
      state.biffVersion = 4;
      state.substreamType = kSubstreamWorksheet;
    }
    state.layoutsById = namesNoVersion && state.globalsVersion <= 0;
    if (state.globalsVersion > 0) state.biffVersion = state.globalsVersion;
    if (state.substreamType == kSubstreamGlobals) state.globalsVersion = state.biffVersion;
  }
  // A BIFF4 workbook: its globals hold every sheet's substream, each after the
  // SHEETHEADER that names it. The complete reading lists them in the directory
  // pass, which passes the sheets' substreams over.
  if (state.complete != nullptr && first && recordId == kRecordBofBiff4 &&
      state.substreamType == kSubstreamBiff4Workbook) {
    state.biff4Workbook = true;
    state.countsSubstreams = true;
    state.substreamsOpen = 1;
  }
  return commonTail(state, remaining);
}

namespace {

// A pass begins outside every BEGIN block: the complete reading may end the pass
// before at the input's end, inside one (the exact reading ends a pass only at an
// EOF that it handles, outside them all).
RecordResult beginPass(ParseState& state, ParsePass pass, int32_t position) {
  state.position = position;
  state.pass = pass;
  state.nestingDepth = 0;
  state.substreamsOpen = 0;
  state.inputCut = false;
  return RecordResult::Continue;
}

}  // namespace

// A workbook sheet may hold substreams of its own (an embedded chart is a BOF ...
// EOF pair among the sheet's records, with its own cells). The sheet's BOF opens
// the first substream and is handled; a BOF met while one is open opens another
// and is not handled; the records of an embedded substream, its EOF (or a zero ID)
// closing it, are passed over. The sheet's own EOF is left to its handler. The
// complete reading counts the substreams that the sheet holds, in the fill pass.
bool passOverEmbedded(ParseState& state, uint16_t recordId) {
  if (isBofRecord(recordId)) {
    state.substreamsOpen += 1;
    if (state.substreamsOpen == 2 && state.complete != nullptr && state.pass == ParsePass::Fill) {
      if (state.embeddedCount < kEmbeddedKept)
        state.embeddedOffsets[state.embeddedCount] = state.position - 4;
      state.embeddedCount += 1;
    }
    return state.substreamsOpen > 1;
  }
  if (state.substreamsOpen < 2) return false;
  // The exact reading has made a zero ID the EOF already; the complete reading,
  // which passes one over in a sheet, closes an embedded substream with it too.
  if (recordId == kRecordEof || recordId == 0) state.substreamsOpen -= 1;
  return true;
}

// EOF: nothing of its body is read. The first EOF handled in a pass ends it.
RecordResult handleEof(ParseState& state, uint16_t, uint16_t) {
  switch (state.pass) {
    case ParsePass::Directory:
      state.awaitingBof = true;
      if (sheetAsked(state) && (state.biffVersion >= 7 || state.biff4Workbook)) {
        if (state.sheetOffset == 0) raiseSheetNotFound(state);
        state.countsSubstreams = true;
        return beginPass(state, ParsePass::Extent, state.sheetOffset);
      }
      if (state.substreamType == kSubstreamGlobals || state.biff4Workbook) return emitSheetList(state);
      if (state.biffVersion >= 7) return RecordResult::Stop;  // a lone worksheet: no result
      return beginPass(state, ParsePass::Extent, 0);          // one sheet: walk it from the start
    case ParsePass::Extent:
      if (state.complete != nullptr) makeXfKinds(state);
      if (!allocateGrids(state.cells, state.outputCount == 2, state.complete)) return RecordResult::Stop;
      prepareSharedTexts(state.cells, state.sstSlotCount != 0);
      return beginPass(state, ParsePass::Fill, state.sheetOffset);
    case ParsePass::Fill:
      break;
  }
  return RecordResult::Stop;
}

}  // namespace cellsift
