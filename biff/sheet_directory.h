// The sheet directory: the list of sheet names, its result and its release.
#pragma once

#include "biff/parse_state.h"

namespace cellsift {

// The call asks for a sheet: the exact reading by a name not empty; the complete
// reading by a name, "" too, or by a place.
inline bool sheetAsked(const ParseState& state) {
  if (state.complete != nullptr) return state.nameAsked || state.askedPlace != 0;
  return state.requestedSheet[0] != '\0';
}

// The sheet-list result at the end of the directory pass; always Stop.
RecordResult emitSheetList(ParseState& state);
// The sheet asked for is not in the directory: raises its error.
[[noreturn]] void raiseSheetNotFound(ParseState& state);
// Frees the names stored.
void releaseSheetNames(ParseState& state);

}  // namespace cellsift
