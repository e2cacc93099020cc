// The fast record walks of the extent and fill passes.
//
// The record loop (biff/stream_walk.cpp) hands the walk to fastWalk between records.
// It takes records whole, as long as each one is of a kind it knows and lies
// wholly in the input with a body long enough for its fields, and hands back
// to the general walk (handleRecord) at the first record it does not take:
// BOF, EOF, BEGIN, END, a zero ID, SST, BOUNDSHEET, LABEL in the fill pass, a
// body too short or past the input's end, a malformed MULRK, a shared-string
// cell whose column the counts do not cover yet. Every record it takes ends
// exactly as handleRecord would have left it; only the work per record is less.
#pragma once

#include <cstdint>

#include "biff/parse_state.h"

namespace cellsift {

// Takes at most `budget` records at the cursor and returns how many it took; the
// cursor then stands at the header of the first record not taken. Outside the
// extent and fill passes, inside a BEGIN block or an embedded substream, or in
// a call that walks by the general walk alone (state.generalWalk: the tests and
// the fuzz target compare its results with the fast walks'), it takes none.
int32_t fastWalk(ParseState& state, int32_t budget);

}  // namespace cellsift
