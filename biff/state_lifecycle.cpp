// Reset, release and the format error of the parse state.
#include "biff/state_lifecycle.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cells/grids.h"

namespace cellsift {

ParseState parseState;

void resetState(ParseState& state) {
  state.outputCount = 0;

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

  state.requestedSheet[0] = '\0';
  state.sheetOffset = 0;
  state.sheetCount = 0;  // the name slots need no clearing: only the first sheetCount are read
  state.sstSlots = nullptr;
  state.sstPresent = nullptr;
  state.sstSlotCount = 0;
  state.sstChunks = nullptr;
  state.sstChunkUsed = 0;
  state.sstChunkSize = 0;
  state.stringHeaderWarned = false;

  state.numericMaxRow = -1;
  state.numericMaxCol = -1;
  state.textMaxRow = -1;
  state.textMaxCol = -1;

  state.numericOut = nullptr;
  state.numericData = nullptr;
  state.numericRows = 0;
  state.numericCols = 0;
  state.textOut = nullptr;
  state.textRows = 0;
  state.textCols = 0;
  state.cellMap = nullptr;
  state.mapRows = -1;
  state.mapCols = -1;
  state.sharedTexts = SharedTextCells{};
}

void releaseState(ParseState& state) {
  releaseGrids(state);
  for (int32_t i = 0; i < state.sheetCount; ++i) {
    if (state.sheetNames[i] != nullptr) {
      vxFree(state.sheetNames[i]);
      state.sheetNames[i] = nullptr;
    }
  }
  if (state.sstSlots != nullptr) {
    // The slots point into the chunks, which own the texts.
    vxFree(state.sstSlots);
    state.sstSlots = nullptr;
  }
  if (state.sstPresent != nullptr) {
    vxFree(state.sstPresent);
    state.sstPresent = nullptr;
  }
  while (state.sstChunks != nullptr) {
    uint8_t* next = nullptr;
    std::memcpy(&next, state.sstChunks, sizeof next);
    vxFree(state.sstChunks);
    state.sstChunks = next;
  }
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
