// The plug-in's entry point: argument checks, the record walk under its budget,
// the release of the parse state and the hand-over of the outputs.
//
// Nothing with a destructor lives on the stack here or below: a raised error
// leaves the call without unwinding it.
#include <cstdint>

#include "biff/dispatcher.h"
#include "biff/fast_walk.h"
#include "biff/state_lifecycle.h"
#include "cells/shared_text_cells.h"
#include "host/host_api.h"

using namespace cellsift;

namespace {

constexpr const char* kUsage = "usage: [numericData, stringData] = cellsift(biffvector [,'sheetName'])\n";
constexpr const char* kNoData = "File does not contain recognized Excel data.  Try saving as Excel 98.";

// rows x columns without wrapping; saturates at SIZE_MAX.
size_t elementCount(const vxArray* array) {
  const size_t rows = vxGetM(array);
  const size_t cols = vxGetN(array);
  if (cols != 0 && rows > SIZE_MAX / cols) return SIZE_MAX;
  return rows * cols;
}

}  // namespace

CELLSIFT_EXPORT void CELLSIFT_CDECL vokFunction(int outputCount, vxArray* outputs[], int inputCount,
                                                const vxArray* inputs[]) {
  ParseState& state = parseState;
  resetState(state);
  state.outputCount = outputCount;

  if (inputCount <= 0 || !vxIsNumeric(inputs[0]) || outputCount > 2 ||
      (inputCount == 2 && !vxIsChar(inputs[1]))) {
    vokPrintf("%s", kUsage);
    return;
  }

  if (inputCount >= 2) {
    // Twice the characters plus one, at most the buffer: every name of up to 255 fits whole.
    const size_t characters = elementCount(inputs[1]);
    const size_t length = characters >= kSheetNameCapacity / 2 ? kSheetNameCapacity : characters * 2 + 1;
    vxGetString_730(inputs[1], state.requestedSheet, length);
  }

  const size_t inputBytes = elementCount(inputs[0]);
  if (inputBytes > static_cast<size_t>(INT32_MAX)) {
    raiseFormatError(state, "%s", "File could not be read by cellsift.  The stream is 2 GB or larger.\n");
  }
  state.data = static_cast<const uint8_t*>(vxGetData(inputs[0]));
  state.dataLength = static_cast<int32_t>(inputBytes);

  // Every record counts against the budget, whichever walk takes it: the fast
  // walk takes at most what is left, and hands back to handleRecord the first
  // record it does not take.
  int32_t budget = state.dataLength;
  for (;;) {
    if (handleRecord(state) == RecordResult::Stop) break;
    budget -= 1;
    if (budget > 0) budget -= fastWalk(state, budget);
    if (budget <= 0) {
      vokPrintf("Exiting with too many records found.\n");
      break;
    }
  }

  makeSharedTexts(state);  // runs exist only once the fill pass has begun
  releaseState(state);
  if (outputCount == 2) {
    if (state.textOut == nullptr) raiseFormatError(state, "%s", kNoData);
    outputs[1] = state.textOut;
  }
  if (state.numericOut == nullptr) raiseFormatError(state, "%s", kNoData);
  outputs[0] = state.numericOut;
}
