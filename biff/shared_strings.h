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

// Room for a text of `bytes` bytes, terminator included, at the end of the
// newest chunk of texts; the newest room can be given back whole, or its end.
char* takeTextRoom(ParseState& state, int32_t bytes);
void giveBackTextRoom(ParseState& state, int32_t bytes);

// Frees the slots, their bits and the chunks of texts.
void releaseSharedStrings(ParseState& state);

}  // namespace cellsift
