// The sheet directory: the list of sheet names, its result and its release.
#pragma once

#include "biff/parse_state.h"

namespace cellsift {

// The sheet-list result at the end of the directory pass; always Stop.
RecordResult emitSheetList(ParseState& state);
// Frees the names stored.
void releaseSheetNames(ParseState& state);

}  // namespace cellsift
