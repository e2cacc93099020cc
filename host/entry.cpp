// The plug-in's entry points: argument checks, the walk over the stream, and the
// hand-over of the outputs. The host calls vokFunction, the exact reading; the
// complete reading's entry (interface/complete_reading.h) runs the same call with
// its hooks set in the parse state.
//
// Nothing with a destructor lives on the stack here or below: a raised error
// leaves the call without unwinding it.
#include <cstdint>

#include "biff/messages.h"
#include "biff/state_lifecycle.h"
#include "biff/stream_walk.h"
#include "interface/complete_reading.h"
#include "interface/host_api.h"

using namespace cellsift;

namespace {

// rows x columns without wrapping; saturates at SIZE_MAX.
size_t elementCount(const vxArray* array) {
  const size_t rows = vxGetM(array);
  const size_t cols = vxGetN(array);
  if (cols != 0 && rows > SIZE_MAX / cols) return SIZE_MAX;
  return rows * cols;
}

// One call. `complete`: the complete reading's hooks, which take three outputs;
// null: the exact reading, up to two. `generalWalk`: the fast walks off.
void call(const CompleteHooks* complete, bool generalWalk, int outputCount, vxArray* outputs[],
          int inputCount, const vxArray* inputs[]) {
  ParseState& state = parseState;
  resetState(state);
  state.outputCount = complete != nullptr && outputCount == 3 ? 2 : outputCount;
  state.complete = complete;
  state.generalWalk = generalWalk;

  if (inputCount <= 0 || !vxIsNumeric(inputs[0]) || state.outputCount > 2 ||
      (complete != nullptr && (outputCount != 3 || (complete->sheetPlace != 0 && inputCount >= 2))) ||
      (inputCount == 2 && !vxIsChar(inputs[1]))) {
    vokPrintf("%s", kUsageNote);
    return;
  }

  if (complete != nullptr) {
    // The complete reading takes a name whole, however long its UTF-8 is; "" is a name.
    state.askedPlace = complete->sheetPlace;
    state.nameAsked = inputCount >= 2;
    if (inputCount >= 2) vxGetString_730(inputs[1], state.requestedSheet, kRequestCapacity);
  } else if (inputCount >= 2) {
    // Twice the characters plus one, at most the buffer: every name of up to 255 fits whole.
    const size_t characters = elementCount(inputs[1]);
    const size_t length = characters >= kSheetNameCapacity / 2 ? kSheetNameCapacity : characters * 2 + 1;
    vxGetString_730(inputs[1], state.requestedSheet, length);
  }

  const size_t inputBytes = elementCount(inputs[0]);
  if (inputBytes > static_cast<size_t>(INT32_MAX)) {
    raiseFormatError(state, "%s", kStreamTooLargeMessage);
  }
  state.data = static_cast<const uint8_t*>(vxGetData(inputs[0]));
  state.dataLength = static_cast<int32_t>(inputBytes);

  walkStream(state);
  const CellStore& cells = state.cells;
  if (outputCount >= 2) {
    if (cells.textOut == nullptr) raiseFormatError(state, "%s", kNoDataMessage);
    outputs[1] = cells.textOut;
  }
  if (cells.numericOut == nullptr) raiseFormatError(state, "%s", kNoDataMessage);
  outputs[0] = cells.numericOut;
  if (complete != nullptr && cells.kindsOut != nullptr) outputs[2] = cells.kindsOut;
}

CELLSIFT_PER_THREAD const CompleteHooks* completeHooks = nullptr;

}  // namespace

CELLSIFT_EXPORT void CELLSIFT_CDECL vokFunction(int outputCount, vxArray* outputs[], int inputCount,
                                                const vxArray* inputs[]) {
  call(nullptr, false, outputCount, outputs, inputCount, inputs);
}

namespace cellsift {

const CompleteHooks* setCompleteHooks(const CompleteHooks* hooks) {
  const CompleteHooks* before = completeHooks;
  completeHooks = hooks;
  return before;
}

void completeEntry(int outputCount, vxArray* outputs[], int inputCount, const vxArray* inputs[]) {
  static const CompleteHooks kNoHooks{};
  const CompleteHooks* hooks = completeHooks != nullptr ? completeHooks : &kNoHooks;
  call(hooks, hooks->generalWalk, outputCount, outputs, inputCount, inputs);
}

void generalWalkEntry(int outputCount, vxArray* outputs[], int inputCount, const vxArray* inputs[]) {
  call(nullptr, true, outputCount, outputs, inputCount, inputs);
}

}  // namespace cellsift
