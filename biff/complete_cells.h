// What the complete reading's cell handlers share across their records.
#pragma once

#include <cstdint>

#include "biff/parse_state.h"
#include "biff/record_fields.h"

namespace cellsift {

// BIFF2 cells give their XF in the first of 3 bytes of cell attributes, bits
// 0-5; 63 names the XF that the IXFE record before the cell gives.
uint16_t biff2Xf(const ParseState& state, uint8_t attribute);

// A truth value or an error at `at` (the value or code, then 1 for an error), of
// the cell whose row and column begin the body: its extent, or in the fill pass
// its store.
void storeTruthOrError(ParseState& state, const BodyView& body, int32_t at);

// A text of `count` characters at `at` of the body, one or two bytes each (as
// many as the body holds), stored at (row, col) as UTF-8.
void storeBodyText(ParseState& state, uint16_t row, uint16_t col, const BodyView& body, int32_t at,
                   int32_t count, bool twoByte);

}  // namespace cellsift
