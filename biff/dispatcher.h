// One record per call: header checks, BEGIN/END nesting and the dispatch to the
// record handlers (biff/record_handlers.h).
#pragma once

#include "biff/parse_state.h"

namespace cellsift {

// Reads and handles the record at the cursor; Stop ends the walk.
RecordResult handleRecord(ParseState& state);

}  // namespace cellsift
