// The records of a sheet's details, handed whole to the complete reading's
// details hook (interface/complete_reading.h) when the caller sets it: the
// formulas' own records (shared formulas, array formulas, data tables, the
// external sheets and books and the defined names they name), merged ranges,
// the rows' and columns' flags, notes with their objects and texts, and links.
// What they say is read by the hook's owner; the walk only hands them over, the
// globals' in the directory pass and the sheet's in the fill pass.
#include "biff/record_fields.h"
#include "biff/record_handlers.h"

namespace cellsift {
namespace {

constexpr uint16_t kSubstreamGlobals = 5;
constexpr uint16_t kSubstreamBiff4Workbook = 0x0100;

// The version whose layout the record has: a stream read by its records' IDs
// gives BIFF2's records IDs of the form 0x00nn, BIFF3's 0x02nn, BIFF4's 0x04nn.
int32_t layoutVersion(const ParseState& state, uint16_t recordId) {
  if (!state.layoutsById) return state.biffVersion;
  switch (recordId >> 8) {
    case 0x00:
      return 2;
    case 0x02:
      return 3;
    default:
      return 4;
  }
}

}  // namespace

void handDetail(ParseState& state, uint16_t recordId, uint16_t remaining) {
  const CompleteHooks* hooks = state.complete;
  if (hooks == nullptr || hooks->details == nullptr) return;
  const bool globals = state.pass == ParsePass::Directory && (state.substreamType == kSubstreamGlobals ||
                                                              state.substreamType == kSubstreamBiff4Workbook);
  if (!globals && state.pass != ParsePass::Fill) return;
  const BodyView body = bodyView(state, remaining);
  const int32_t after = state.position + body.length;
  const uint32_t nextLength = body.length == remaining && after <= state.dataLength
                                  ? static_cast<uint32_t>(state.dataLength - after)
                                  : 0;
  const DetailRecord record{
      recordId,   layoutVersion(state, recordId),     globals,
      body.bytes, static_cast<uint32_t>(body.length), state.data + (nextLength > 0 ? after : 0),
      nextLength};
  hooks->details(hooks->context, record);
}

RecordResult handleDetail(ParseState& state, uint16_t recordId, uint16_t remaining) {
  handDetail(state, recordId, remaining);
  return commonTail(state, remaining);
}

}  // namespace cellsift
