// Reset and the format error of the parse state; its release is biff/state_release.cpp.
#include "biff/state_lifecycle.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "biff/messages.h"
#include "cells/grids.h"

namespace cellsift {

CELLSIFT_PER_THREAD ParseState parseState;

void resetState(ParseState& state) {
  state.outputCount = 0;
  state.complete = nullptr;
  state.generalWalk = false;

  state.data = nullptr;
  state.dataLength = 0;
  state.position = 0;

  state.biffVersion = -1;
  state.substreamType = 0;
  state.awaitingBof = false;
  state.pass = ParsePass::Directory;
  state.nestingDepth = 0;
  state.countsSubstreams = false;
  state.substreamsOpen = 0;
  state.inputCut = false;

  state.requestedSheet[0] = '\0';
  state.askedPlace = 0;
  state.nameAsked = false;
  state.sheetOffset = 0;
  state.sheetCount = 0;  // the name slots need no clearing: only the first sheetCount are read
  state.moreSheetNames = nullptr;
  state.moreSheetTwoByte = nullptr;
  state.moreSheetCount = 0;
  state.moreSheetCapacity = 0;
  state.sstSlots = nullptr;
  state.sstPresent = nullptr;
  state.sstSlotCount = 0;
  state.sstChunks = nullptr;
  state.sstChunkUsed = 0;
  state.sstChunkSize = 0;
  state.stringHeaderWarned = false;

  state.globalsVersion = -1;
  state.layoutsById = false;
  state.codePage = 0;
  state.date1904 = false;
  state.biff4Workbook = false;
  state.xfFormats = nullptr;
  state.xfCount = 0;
  state.xfCapacity = 0;
  state.formatBits = nullptr;
  state.formatCount = 0;
  state.xfKinds = nullptr;
  state.xfDates = false;
  state.xfDurations = false;
  state.ixfe = 0;
  state.stringRow = -1;
  state.stringCol = -1;
  state.embeddedCount = 0;

  resetCells(state.cells);
}

void raiseFormatError(ParseState& state, const char* format, ...) {
  char message[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  releaseState(state);
  // The text goes over as plain text: a '%' from a sheet name is never a directive again.
  vokErrMsgIdAndTxt(kFormatErrorId, message);
}

}  // namespace cellsift
