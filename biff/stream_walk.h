// The walk over a workbook stream: the record loop under its budget, the fast
// walks between records, and the end of the walk.
#pragma once

#include "biff/parse_state.h"

namespace cellsift {

// Walks the stream of a reset state whose request and input are set, from
// position 0 to the end of the last pass, and releases the state: what is left
// are its outputs (cells.numericOut, cells.textOut), or null where none was made.
void walkStream(ParseState& state);

}  // namespace cellsift
