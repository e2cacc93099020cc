// The record handlers that the dispatcher calls, named after their records. Each
// follows the contract of biff/record_fields.h; the dispatch table is in
// biff/dispatcher.cpp.
#pragma once

#include <cstdint>

#include "biff/parse_state.h"

namespace cellsift {

// Substreams and passes (biff/substreams.cpp).
RecordResult handleBof(ParseState& state, uint16_t recordId, uint16_t remaining);
RecordResult handleEof(ParseState& state);
// In the passes over a workbook sheet: counts the substreams open and tells
// whether this record lies inside an embedded one (or opens it), to be passed over.
bool passOverEmbedded(ParseState& state, uint16_t recordId);

// Workbook globals (biff/sheet_directory.cpp, biff/shared_strings.cpp).
RecordResult handleBoundSheet(ParseState& state, uint16_t remaining);
RecordResult handleSst(ParseState& state, uint16_t remaining);

// Cells (cells/numeric_cells.cpp, cells/text_cells.cpp).
RecordResult handleNumber(ParseState& state, uint16_t remaining);
RecordResult handleRk(ParseState& state, uint16_t remaining);
RecordResult handleMulRk(ParseState& state, uint16_t remaining);
RecordResult handleFormula(ParseState& state, uint16_t remaining);
RecordResult handleLabelSst(ParseState& state, uint16_t remaining);
RecordResult handleLabel(ParseState& state, uint16_t remaining);

}  // namespace cellsift
