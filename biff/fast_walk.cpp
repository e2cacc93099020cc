// The fast record walks: the records of a sheet's extent and fill passes
// taken whole, with one bounds test per record instead of one per field, and
// the cursor, the extents and the grids' facts in locals instead of the state
// record (a store through the occupancy map's bytes may alias any field of it,
// so the general walk reloads them after every cell).
//
// A record is taken only when the general walk would read nothing outside its
// body, so its fields can be loaded where they lie: the header and the whole
// body in the input, the body length at most 8225 and at least the fields the
// pass reads. What a taken record does is what its handler does in that pass:
//
//   kind      record IDs                 extent pass (min. body)     fill pass (min. body)
//   Other     every ID not listed        passed over (0)             passed over (0)
//   Number    NUMBER, FORMULA (3 IDs)    numeric extent, row/col (4) value at 6, 8 bytes (14)
//   Rk        RK                         numeric extent (4)          RK value at 6, 4 bytes (10)
//   MulRk     MULRK                      numeric extent, row/last    every cell of the list (6)
//                                        column (6)
//   LabelSst  LABELSST                   text extent, the column's   string index at 6, 4 bytes (10)
//                                        count with two outputs (4)
//   Label     LABEL                      text extent (4)             handed back
//   HandBack  zero ID, BOF (4 IDs), EOF, handed back                 handed back
//             BEGIN, END, SST, BOUNDSHEET
//
// A MULRK whose sizes fail the handler's tests is handed back, as is a
// LABELSST in the extent pass whose column the per-column counts do not reach
// yet (the handler grows them).
#include "biff/fast_walk.h"

#include <algorithm>
#include <bit>

#include "biff/byte_cursor.h"
#include "biff/record_ids.h"
#include "cells/grids.h"
#include "cells/numeric_cells.h"
#include "cells/shared_text_cells.h"

namespace cellsift {
namespace {

bool fastWalksOn = true;

enum Kind : uint8_t { kOther, kNumber, kRk, kMulRk, kLabelSst, kLabel, kHandBack, kKinds };

// The kind of every 16-bit record ID, made by the compiler: one byte each, 64 KiB, of which a walk
// touches a cache line or two per record type it meets.
struct KindTable {
  Kind of[65536];
};

consteval KindTable makeKindTable() {
  KindTable table{};  // kOther everywhere
  table.of[kRecordFormulaBiff2] = kNumber;
  table.of[kRecordFormulaBiff3] = kNumber;
  table.of[kRecordFormulaBiff4] = kNumber;
  table.of[kRecordNumber] = kNumber;
  table.of[kRecordRk] = kRk;
  table.of[kRecordMulRk] = kMulRk;
  table.of[kRecordLabelSst] = kLabelSst;
  table.of[kRecordLabel] = kLabel;
  for (const uint16_t id : {uint16_t{0}, kRecordBofBiff2, kRecordBofBiff3, kRecordBofBiff4, kRecordBofBiff5,
                            kRecordEof, kRecordBegin, kRecordEnd, kRecordSst, kRecordBoundSheet}) {
    table.of[id] = kHandBack;
  }
  return table;
}

constexpr KindTable kKindOf = makeKindTable();

// Shortest body taken, by kind; above any body length for a kind handed back.
constexpr uint32_t kNever = 0x10000;
constexpr uint32_t kExtentMinBody[kKinds] = {0, 4, 4, 6, 4, 4, kNever};
constexpr uint32_t kFillMinBody[kKinds] = {0, 14, 10, 6, 10, kNever, kNever};

// A record's header as the walks use it.
struct Record {
  Kind kind;
  uint16_t length;
  const uint8_t* body;
};

// True when the header at p and the whole body of the record it starts lie in
// the input, and the body is long enough for the pass's fields of its kind.
inline bool takeHeader(const uint8_t* p, const uint8_t* end, const uint32_t (&minBody)[kKinds], Record& r) {
  if (end - p < 4) return false;
  const uint16_t id = loadU16(p);
  r.kind = kKindOf.of[id];
  r.length = loadU16(p + 2);
  r.body = p + 4;
  return r.length >= minBody[r.kind] && r.length <= kMaxBodyLength && r.length <= end - r.body;
}

// The MULRK handler's size tests: a list of 0 to 1536 bytes, 6 for each column
// from the first to the last (read at the body's end).
inline bool mulRkSizesHold(const Record& r, uint32_t first, uint32_t last) {
  const int32_t listLength = r.length - 6;
  const int32_t span = static_cast<int32_t>(last) - static_cast<int32_t>(first);
  return (listLength <= kMulRkListCapacity) & (6 * span + 6 == listLength);
}

// The extent pass: every cell kind widens its extents. The kinds come in any
// order, so the only branches left per record are the header's tests and the
// pass-over of other records (both rarely change direction): the extents are
// kept as counts (largest row or column + 1), so that a record of the other
// family adds 0 through a mask, the MULRK's tests and its last column are
// chosen by selects, and the per-column count takes += 0 or 1.
int32_t extentWalk(ParseState& state, int32_t budget) {
  const uint8_t* const end = state.data + state.dataLength;
  const uint8_t* p = state.data + state.position;
  auto count = [](int32_t largest) { return static_cast<uint32_t>(largest + 1); };
  uint32_t numericRows = count(state.numericMaxRow), numericCols = count(state.numericMaxCol);
  uint32_t textRows = count(state.textMaxRow), textCols = count(state.textMaxCol);
  // Shared-string cells per column, counted only with two outputs. While no
  // count exists, the records add their 0 to `uncounted` instead.
  const bool countTexts = state.outputCount == 2;
  uint32_t uncounted = 0;
  uint32_t* const counts = state.sharedTexts.counts != nullptr ? state.sharedTexts.counts : &uncounted;
  const auto columns = static_cast<uint32_t>(state.sharedTexts.columns);  // 0 while there are no counts

  int32_t left = budget;
  Record r{};
  while (left > 0 && takeHeader(p, end, kExtentMinBody, r)) {
    if (r.kind != kOther) {
      const uint32_t row = loadU16(r.body);
      const uint32_t first = loadU16(r.body + 2);
      const uint32_t last = loadU16(r.body + r.length - 2);
      // Selects by masks: the compiler would make branches of the plain conditionals.
      const bool mulRk = r.kind == kMulRk;
      const uint32_t mulRkMask = 0U - static_cast<uint32_t>(mulRk);
      const uint32_t col = first ^ ((first ^ last) & mulRkMask);  // a MULRK's extent is its last column
      const bool sharedText = countTexts & (r.kind == kLabelSst);
      const uint32_t sharedTextMask = 0U - static_cast<uint32_t>(sharedText);
      const bool mulRkRefused = mulRk & !mulRkSizesHold(r, first, last);
      if (mulRkRefused | (sharedText & (col >= columns))) break;

      const uint32_t numericMask = 0U - static_cast<uint32_t>(r.kind <= kMulRk);  // kNumber, kRk, kMulRk
      const uint32_t textMask = ~numericMask;                                     // kLabelSst, kLabel
      numericRows = std::max(numericRows, (row + 1) & numericMask);
      numericCols = std::max(numericCols, (col + 1) & numericMask);
      textRows = std::max(textRows, (row + 1) & textMask);
      textCols = std::max(textCols, (col + 1) & textMask);
      counts[col & sharedTextMask] += sharedTextMask & 1U;
    }
    p = r.body + r.length;
    --left;
  }

  state.position = static_cast<int32_t>(p - state.data);
  state.numericMaxRow = static_cast<int32_t>(numericRows) - 1;
  state.numericMaxCol = static_cast<int32_t>(numericCols) - 1;
  state.textMaxRow = static_cast<int32_t>(textRows) - 1;
  state.textMaxCol = static_cast<int32_t>(textCols) - 1;
  return budget - left;
}

// The numeric grid and the map as storeNumber sees them, held in locals.
struct NumberTarget {
  double* numbers;
  uint32_t rows;
  uint32_t cols;
  uint8_t* map;
  size_t mapCols;

  // storeNumber: a cell outside the grid is dropped; the first writer keeps the cell.
  void store(uint16_t row, uint16_t col, double value) const {
    if (row >= rows || col >= cols) return;
    uint8_t& cell = map[static_cast<size_t>(row) * mapCols + col];
    if (cell != kMapEmpty) return;
    numbers[static_cast<size_t>(col) * rows + row] = value;
    cell = kMapNumber;
  }
};

double doubleAt(const uint8_t* p) { return std::bit_cast<double>(loadU64(p)); }

// decodeRk with its two flags applied by masks: the generated rows mix integers,
// hundredths and doubles at random, which mispredicts the plain form's branches.
// Both readings are made and one is kept bit for bit (a division by 1 would
// quiet a signalling NaN).
double decodeRkByMasks(uint32_t rk) {
  const uint64_t asInteger = std::bit_cast<uint64_t>(static_cast<double>(static_cast<int32_t>(rk) >> 2));
  const uint64_t asDouble = static_cast<uint64_t>(rk & 0xFFFFFFFCU) << 32;
  const uint64_t integerMask = 0 - static_cast<uint64_t>((rk >> 1) & 1);
  const uint64_t value = (asInteger & integerMask) | (asDouble & ~integerMask);
  const uint64_t hundredths = std::bit_cast<uint64_t>(std::bit_cast<double>(value) / 100.0);
  const uint64_t hundredthsMask = 0 - static_cast<uint64_t>(rk & 1);
  return std::bit_cast<double>((hundredths & hundredthsMask) | (value & ~hundredthsMask));
}

// The fill pass: the handlers' stores, the fields loaded where they lie.
int32_t fillWalk(ParseState& state, int32_t budget) {
  const uint8_t* const data = state.data;
  const uint8_t* const end = data + state.dataLength;
  const uint8_t* p = data + state.position;
  const NumberTarget target{state.numericData, static_cast<uint32_t>(state.numericRows),
                            static_cast<uint32_t>(state.numericCols), state.cellMap,
                            static_cast<size_t>(state.mapCols)};
  const bool texts = state.outputCount == 2;

  int32_t left = budget;
  Record r{};
  while (left > 0 && takeHeader(p, end, kFillMinBody, r)) {
    const uint8_t* const b = r.body;
    switch (r.kind) {
      case kNumber:
        target.store(loadU16(b), loadU16(b + 2), doubleAt(b + 6));
        break;
      case kRk:
        target.store(loadU16(b), loadU16(b + 2), decodeRkByMasks(loadU32(b + 6)));
        break;
      case kMulRk: {
        const uint16_t row = loadU16(b);
        const uint16_t first = loadU16(b + 2);
        const uint16_t last = loadU16(b + r.length - 2);
        if (!mulRkSizesHold(r, first, last)) goto handBack;
        for (int32_t i = 0; i <= last - first; ++i) {
          target.store(row, static_cast<uint16_t>(first + i), decodeRkByMasks(loadU32(b + 4 + 6 * i + 2)));
        }
        break;
      }
      case kLabelSst: {
        const uint32_t index = loadU32(b + 6);
        if (texts && sharedTextPresent(state, index))
          storeSharedText(state, loadU16(b), loadU16(b + 2), index);
        break;
      }
      default:  // kOther: passed over; the kinds handed back never pass takeHeader
        break;
    }
    p = b + r.length;
    --left;
  }
handBack:
  state.position = static_cast<int32_t>(p - data);
  return budget - left;
}

}  // namespace

void setFastWalks(bool on) { fastWalksOn = on; }

int32_t fastWalk(ParseState& state, int32_t budget) {
  if (!fastWalksOn || state.nestingDepth != 0 || (state.countsSubstreams && state.substreamsOpen >= 2))
    return 0;
  // Every read fails at a cursor outside the input: the general walk says how.
  if (state.position < 0 || state.position > state.dataLength) return 0;
  switch (state.pass) {
    case ParsePass::Extent:
      return extentWalk(state, budget);
    case ParsePass::Fill:
      return fillWalk(state, budget);
    case ParsePass::Directory:
      break;
  }
  return 0;
}

}  // namespace cellsift
