// The record dispatcher.
//
// Record header, little-endian:
//
//   offset  width  field
//   0       2      record ID
//   2       2      body length, at most 8225
//   4       n      body
#include "biff/dispatcher.h"

#include <iterator>

#include "biff/messages.h"
#include "biff/record_fields.h"
#include "biff/record_handlers.h"

namespace cellsift {
namespace {

// For every 16-bit record ID, its row of the record table plus one (0: not listed),
// made by the compiler: one byte each, 64 KiB.
struct RowTable {
  uint8_t of[65536];
};

consteval RowTable makeRowTable() {
  static_assert(std::size(kRecordRows) < 255, "a row index fits a byte");
  RowTable table{};
  for (size_t i = 0; i < std::size(kRecordRows); ++i) {
    if (table.of[kRecordRows[i].id] != 0) throw "an ID is listed twice in the record table";
    table.of[kRecordRows[i].id] = static_cast<uint8_t>(i + 1);
  }
  return table;
}

constexpr RowTable kRowOf = makeRowTable();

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

// The complete reading: the input ends before the next record ends, its header
// whole and its length one that the walk would take.
bool inputEndsAhead(const ParseState& state) {
  if (state.position < 0 || state.position > state.dataLength) return false;
  const int32_t left = state.dataLength - state.position;
  if (left < 4) return true;
  const uint16_t bodyLength = loadU16(state.data + state.position + 2);
  return bodyLength <= kMaxBodyLength && bodyLength > left - 4;
}

}  // namespace

RecordResult handleRecord(ParseState& state) {
  // The complete reading ends a substream where the input ends, as at its EOF,
  // and notes that it was cut: a record that the input ends inside is not read.
  if (state.complete != nullptr && !state.awaitingBof && inputEndsAhead(state)) {
    state.inputCut = true;
    return handleEof(state, kRecordEof, 0);
  }
  uint16_t recordId = 0;
  if (!readU16(state, recordId)) {
    return refuseHeader(state, kRecordIdUnreadableMessage);
  }
  if (recordId == 0) {
    if (state.awaitingBof) return RecordResult::Stop;
    // The complete reading passes a zero ID over by its length, like any record it
    // does not read (BIFF2's DIMENSIONS has that ID).
    if (state.complete == nullptr) {
      if (state.pass == ParsePass::Directory) {
        raiseFormatError(state, "%s", kInvalidRecordIdMessage);
      }
      recordId = kRecordEof;  // outside the directory pass, four zero bytes end the sheet
    }
  }
  uint16_t bodyLength = 0;
  if (!readU16(state, bodyLength)) {
    return refuseHeader(state, kRecordLengthUnreadableMessage);
  }
  if (bodyLength > kMaxBodyLength) {
    return refuseHeader(state, kRecordLengthMessage);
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

  const uint8_t row = kRowOf.of[recordId];
  if (row == 0) return commonTail(state, remaining);
  const RecordRow& kind = kRecordRows[row - 1];
  if (kind.handler == nullptr || (kind.runsIn != RunsIn::Both && state.complete == nullptr) ||
      (kind.runsIn == RunsIn::Details && state.complete->details == nullptr)) {
    return commonTail(state, remaining);
  }
  return kind.handler(state, recordId, remaining);
}

}  // namespace cellsift
