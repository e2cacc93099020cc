// The record loop: the general walk record by record, the fast walks between.
#include "biff/stream_walk.h"

#include "biff/dispatcher.h"
#include "biff/fast_walk.h"
#include "biff/messages.h"
#include "biff/state_lifecycle.h"
#include "cells/shared_text_cells.h"

namespace cellsift {

// Every record counts against the budget, whichever walk takes it: the fast
// walk takes at most what is left, and hands back to handleRecord the first
// record it does not take.
void walkStream(ParseState& state) {
  int32_t budget = state.dataLength;
  for (;;) {
    if (handleRecord(state) == RecordResult::Stop) break;
    budget -= 1;
    if (budget > 0) budget -= fastWalk(state, budget);
    if (budget <= 0) {
      vokPrintf("%s", kTooManyRecordsNote);
      break;
    }
  }
  makeSharedTexts(state.cells, state.sstSlots);  // runs exist only once the fill pass has begun
  if (state.complete != nullptr && state.complete->facts != nullptr) {
    WorkbookFacts& facts = *state.complete->facts;
    facts = WorkbookFacts{state.biffVersion, state.codePage,      state.date1904,
                          state.inputCut,    state.embeddedCount, {}};
    for (int32_t i = 0; i < state.embeddedCount && i < kEmbeddedKept; ++i)
      facts.embeddedOffsets[i] = state.embeddedOffsets[i];
  }
  releaseState(state);
}

}  // namespace cellsift
