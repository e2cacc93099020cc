// The sheet directory's result: the list of sheet names.
#pragma once

#include "biff/parse_state.h"

namespace cellsift {

// The sheet-list result at the end of the directory pass; always Stop.
RecordResult emitSheetList(ParseState& state);

}  // namespace cellsift
