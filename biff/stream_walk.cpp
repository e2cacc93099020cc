// The record loop: the general walk record by record, the fast walks between.
#include "biff/stream_walk.h"

#include <algorithm>
#include <cstdint>

#include "biff/dispatcher.h"
#include "biff/fast_walk.h"
#include "biff/messages.h"
#include "biff/state_lifecycle.h"
#include "cells/shared_text_cells.h"

namespace cellsift {

// The passes that the complete reading may end where the input ends, reading no
// record there: the directory pass and the extent pass (the fill pass's end ends
// the walk).
constexpr int64_t kPassesEndedByTheInput = 2;

// Every record counts against the budget (one a byte of the input), whichever walk
// takes it: the fast walk takes at most what is left, and hands back to
// handleRecord the first record it does not take. The ends of passes at the
// input's end are no records, and have their own room: an input too short for a
// record spends none of the budget.
void walkStream(ParseState& state) {
  int64_t budget = state.dataLength;
  if (state.complete != nullptr) budget += kPassesEndedByTheInput;
  for (;;) {
    if (handleRecord(state) == RecordResult::Stop) break;
    budget -= 1;
    if (budget > 0) budget -= fastWalk(state, static_cast<int32_t>(std::min<int64_t>(budget, INT32_MAX)));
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
