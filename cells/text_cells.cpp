// Text cells: LABELSST (a shared string by index) and LABEL (the text in the record).
#include <cstring>

#include "biff/dispatcher.h"
#include "biff/record_ids.h"
#include "cells/grids.h"

namespace {

// A LABELSST's text lies anywhere in the table: its slot and then its characters are
// two misses to memory, one after the other. The fill pass takes them out of the way by
// reading ahead of itself: a second cursor walks the record headers up to
// kSlotDistance LABELSST records beyond the current one, asks for each one's slot to
// be fetched as it finds it, and for the characters of the one it found
// kSlotDistance - kTextDistance records earlier, whose slot has arrived by then. The
// look-ahead reads only inside the input and only prefetches, so nothing that the walk
// does depends on it; when it falls behind the walk (a stretch without LABELSST wider
// than its reach), it starts again behind the current record.
constexpr int64_t kLookAheadReach = 16384;  // bytes past the current record, at most
constexpr uint32_t kSlotDistance = 16;      // LABELSSTs between a slot's prefetch and its use
constexpr uint32_t kTextDistance = 8;       // LABELSSTs between a text's prefetch and its use
constexpr uint32_t kLookAheadRing = sizeof(ParseState::lookAheadIndex) / sizeof(uint32_t);
static_assert(kLookAheadRing > kSlotDistance - kTextDistance, "the ring must hold the records between");

void lookAhead(ParseState& state, int64_t recordEnd) {
  const uint32_t current = state.lookAheadUsed++;
  if (state.lookAhead < recordEnd) {
    state.lookAhead = recordEnd;
    state.lookAheadCount = current + 1;
  }
  while (state.lookAheadCount <= current + kSlotDistance && state.lookAhead - recordEnd < kLookAheadReach &&
         state.lookAhead <= state.dataLength - 14) {
    const uint8_t* q = state.data + state.lookAhead;
    const uint16_t id = loadU16(q);
    state.lookAhead += 4 + loadU16(q + 2);
    if (id != kRecordLabelSst) continue;
    const uint32_t index = loadU32(q + 10);
    const uint32_t n = state.lookAheadCount++;
    state.lookAheadIndex[n % kLookAheadRing] = index;
    if (index < static_cast<uint32_t>(state.sstSlotCount)) __builtin_prefetch(&state.sstSlots[index]);
    if (n < current + 1 + kSlotDistance - kTextDistance) continue;
    const uint32_t earlier = state.lookAheadIndex[(n - (kSlotDistance - kTextDistance)) % kLookAheadRing];
    if (earlier < static_cast<uint32_t>(state.sstSlotCount) && state.sstSlots[earlier] != nullptr)
      __builtin_prefetch(state.sstSlots[earlier]);
  }
}

}  // namespace

// LABELSST body:
//
//   offset  width  field                         site
//   0       2      row                           1079
//   2       2      column                        1082
//   4       2      XF index; fill pass only      1088
//   6       4      string index; fill pass only  1091
//
// An index that names no stored string (past the list, no list, an empty slot)
// leaves the cell untouched.
RecordResult handleLabelSst(ParseState& state, uint16_t remaining, int outputCount) {
  const uint16_t row = fieldU16(state, remaining, 1079);
  const uint16_t col = fieldU16(state, remaining, 1082);
  if (state.pass != ParsePass::Fill) {
    noteTextExtent(state, row, col);
    return commonTail(state, remaining);
  }
  fieldU16(state, remaining, 1088);
  const uint32_t index = fieldU32(state, remaining, 1091);
  if (outputCount != 2) return commonTail(state, remaining);
  if (state.sstSlots != nullptr)
    lookAhead(state, static_cast<int64_t>(state.position) + static_cast<int16_t>(remaining));
  if (index < static_cast<uint32_t>(state.sstSlotCount) && state.sstSlots[index] != nullptr) {
    storeText(state, row, col, state.sstSlots[index]);
  }
  return commonTail(state, remaining);
}

// LABEL body, the same in every BIFF version (BIFF8's option byte is read as text):
//
//   offset  width  field                         site
//   0       2      row                           1134
//   2       2      column                        1137
//   4       2      XF index; fill pass only      1143
//   6       2      character count               1149
//   8       n      characters; first 255 read    1161
RecordResult handleLabel(ParseState& state, uint16_t remaining, int outputCount) {
  const uint16_t row = fieldU16(state, remaining, 1134);
  const uint16_t col = fieldU16(state, remaining, 1137);
  if (state.pass != ParsePass::Fill) {
    noteTextExtent(state, row, col);
    return commonTail(state, remaining);
  }
  fieldU16(state, remaining, 1143);
  char text[256];
  std::memset(text, 0, sizeof text);
  const uint16_t count = fieldU16(state, remaining, 1149);
  const int32_t n = count < 255 ? count : 255;
  fieldBytes(state, remaining, text, n, 1161);
  text[n] = '\0';
  if (count > 255) vokPrintf("Truncating long label.\n");
  // The characters past the 255th still count in `remaining`: the tail passes over them.
  if (outputCount != 2) return commonTail(state, remaining);
  storeText(state, row, col, text);
  return commonTail(state, remaining);
}
