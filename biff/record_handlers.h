// The record handlers, named after their records, and the handler of each row
// of the record table (biff/record_table.h). Each handler follows the contract
// of biff/record_fields.h; the dispatcher (biff/dispatcher.cpp) calls them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "biff/parse_state.h"
#include "biff/record_table.h"

namespace cellsift {

// Called with the cursor at the first body byte and `remaining` equal to the body length.
using RecordHandler = RecordResult (*)(ParseState& state, uint16_t recordId, uint16_t remaining);

// Substreams and passes (biff/substreams.cpp).
RecordResult handleBof(ParseState& state, uint16_t recordId, uint16_t remaining);
RecordResult handleEof(ParseState& state, uint16_t recordId, uint16_t remaining);
// In the passes over a workbook sheet: counts the substreams open and tells
// whether this record lies inside an embedded one (or opens it), to be passed over.
bool passOverEmbedded(ParseState& state, uint16_t recordId);

// Workbook globals (biff/sheet_directory.cpp, biff/shared_strings.cpp).
RecordResult handleBoundSheet(ParseState& state, uint16_t recordId, uint16_t remaining);
RecordResult handleSheetHeader(ParseState& state, uint16_t recordId, uint16_t remaining);
RecordResult handleSst(ParseState& state, uint16_t recordId, uint16_t remaining);

// Formats and the workbook's facts, read by the complete reading (biff/formats.cpp).
RecordResult handleFormat(ParseState& state, uint16_t recordId, uint16_t remaining);
RecordResult handleXf(ParseState& state, uint16_t recordId, uint16_t remaining);
RecordResult handleIxfe(ParseState& state, uint16_t recordId, uint16_t remaining);
RecordResult handleDateMode(ParseState& state, uint16_t recordId, uint16_t remaining);
RecordResult handleCodePage(ParseState& state, uint16_t recordId, uint16_t remaining);
RecordResult handleFilePass(ParseState& state, uint16_t recordId, uint16_t remaining);

// Cells (biff/numeric_records.cpp, biff/text_records.cpp, biff/biff2_cells.cpp).
RecordResult handleNumber(ParseState& state, uint16_t recordId, uint16_t remaining);
RecordResult handleRk(ParseState& state, uint16_t recordId, uint16_t remaining);
RecordResult handleMulRk(ParseState& state, uint16_t recordId, uint16_t remaining);
RecordResult handleFormula(ParseState& state, uint16_t recordId, uint16_t remaining);
RecordResult handleLabelSst(ParseState& state, uint16_t recordId, uint16_t remaining);
RecordResult handleLabel(ParseState& state, uint16_t recordId, uint16_t remaining);  // and RSTRING
RecordResult handleBoolErr(ParseState& state, uint16_t recordId, uint16_t remaining);
RecordResult handleString(ParseState& state, uint16_t recordId, uint16_t remaining);
RecordResult handleBiff2Cell(ParseState& state, uint16_t recordId, uint16_t remaining);

// The details of a sheet, handed to the complete reading's details hook when it
// is set (biff/sheet_details.cpp): handDetail hands the current record (the
// cursor at its body), handleDetail is the handler of the table's Details rows.
void handDetail(ParseState& state, uint16_t recordId, uint16_t remaining);
RecordResult handleDetail(ParseState& state, uint16_t recordId, uint16_t remaining);

// A row of the record table as the walks use it.
struct RecordRow {
  uint16_t id;
  RecordHandler handler;  // or null: passed over
  bool handled;           // handler is not null, as the compiler can use it (a function's address is not)
  FastKind fast;
  uint32_t extentBody;
  uint32_t fillBody;
  RunsIn runsIn;
};

#define CELLSIFT_RECORD_ROW(constant, id, name, handler, fast, extent, fill, holds, runsIn)                  \
  RecordRow{id,   handler,       !std::is_same_v<decltype(handler), std::nullptr_t>, FastKind::fast, extent, \
            fill, RunsIn::runsIn},
inline constexpr RecordRow kRecordRows[] = {CELLSIFT_RECORD_TABLE(CELLSIFT_RECORD_ROW)};
#undef CELLSIFT_RECORD_ROW

}  // namespace cellsift
