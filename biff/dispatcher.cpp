// The record dispatcher.
//
// Record header, little-endian:
//
//   offset  width  field
//   0       2      record ID
//   2       2      body length, at most 8225
//   4       n      body
#include "biff/dispatcher.h"

#include "biff/record_fields.h"
#include "biff/record_handlers.h"
#include "biff/record_ids.h"

namespace cellsift {
namespace {

// A header that cannot be read or is refused: an error, except right after a pass
// jump (awaitingBof), where it ends the walk quietly.
RecordResult refuseHeader(ParseState& state, const char* message) {
  if (state.awaitingBof) return RecordResult::Stop;
  raiseFormatError(state, "%s", message);
}

RecordResult passOverBody(ParseState& state, uint16_t bodyLength) {
  movePosition(state, bodyLength);
  return RecordResult::Continue;
}

}  // namespace

RecordResult handleRecord(ParseState& state) {
  uint16_t recordId = 0;
  if (!readU16(state, recordId)) {
    return refuseHeader(state, "File could not be read by cellsift.  Error reading record ID.\n");
  }
  if (recordId == 0) {
    if (state.awaitingBof) return RecordResult::Stop;
    if (state.pass == ParsePass::Directory) {
      raiseFormatError(state, "%s", "File could not be read by cellsift.  Invalid record ID.\n");
    }
    recordId = kRecordEof;  // outside the directory pass, four zero bytes end the sheet
  }
  uint16_t bodyLength = 0;
  if (!readU16(state, bodyLength)) {
    return refuseHeader(state, "File could not be read by cellsift.  Error reading record length.\n");
  }
  if (bodyLength > kMaxBodyLength) {
    return refuseHeader(state, "File contains unexpected record length.  Try saving as Excel 98.\n");
  }
  const uint16_t remaining = bodyLength;

  if (recordId == kRecordBegin) {
    state.nestingDepth += 1;
    return passOverBody(state, bodyLength);
  }
  if (recordId == kRecordEnd) {
    if (state.nestingDepth == 0) {
      movePosition(state, bodyLength);
      return RecordResult::Stop;  // an END that closes no BEGIN ends the parse
    }
    state.nestingDepth -= 1;
    return passOverBody(state, bodyLength);
  }
  if (state.nestingDepth > 0) return passOverBody(state, bodyLength);
  if (state.countsSubstreams && passOverEmbedded(state, recordId)) return passOverBody(state, bodyLength);

  switch (recordId) {
    case kRecordFormulaBiff2:
    case kRecordFormulaBiff3:
    case kRecordFormulaBiff4:
      return handleFormula(state, remaining);
    case kRecordBofBiff2:
    case kRecordBofBiff3:
    case kRecordBofBiff4:
    case kRecordBofBiff5:
      return handleBof(state, recordId, remaining);
    case kRecordEof:
      return handleEof(state);
    case kRecordBoundSheet:
      return handleBoundSheet(state, remaining);
    case kRecordMulRk:
      return handleMulRk(state, remaining);
    case kRecordSst:
      return handleSst(state, remaining);
    case kRecordLabelSst:
      return handleLabelSst(state, remaining);
    case kRecordNumber:
      return handleNumber(state, remaining);
    case kRecordLabel:
      return handleLabel(state, remaining);
    case kRecordRk:
      return handleRk(state, remaining);
    default:
      return commonTail(state, remaining);  // CONTINUE and every unlisted record
  }
}

}  // namespace cellsift
