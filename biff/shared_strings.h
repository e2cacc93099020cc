// The shared string table: which strings it holds, and its release. The SST
// handler that reads it is in biff/record_handlers.h.
#pragma once

#include <cstdint>

#include "biff/parse_state.h"

namespace cellsift {

// True when shared string `index` is in the table with a text.
inline bool sharedTextPresent(const ParseState& state, uint32_t index) {
  return index < static_cast<uint32_t>(state.sstSlotCount) &&
         ((state.sstPresent[index / 64] >> (index % 64)) & 1) != 0;
}

// Frees the slots, their bits and the chunks of texts.
void releaseSharedStrings(ParseState& state);

}  // namespace cellsift
