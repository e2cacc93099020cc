// The fast record walks: the records of a sheet's extent and fill passes
// taken whole, with one bounds test per record instead of one per field, and
// the cursor, the extents and the grids' facts in locals instead of the state
// record (a store through the occupancy map's bytes may alias any field of it,
// so the general walk reloads them after every cell).
//
// A record is taken only when the general walk would read nothing outside its
// body, so its fields can be loaded where they lie: the header and the whole
// body in the input, the body length at most 8225 and at least the fields the
// pass reads. Each record's kind and the shortest body taken in each pass are
// its row of the record table (biff/record_table.h). What a taken record does
// is what its handler does in that pass:
//
//   kind      extent pass                          fill pass
//   PassOver  passed over                          passed over
//   Number    numeric extent, row/col              value at 6, 8 bytes
//   Rk        numeric extent                       RK value at 6, 4 bytes
//   MulRk     numeric extent, row/last column      every cell of the list
//   LabelSst  text extent, the column's count      string index at 6, 4 bytes
//             with two outputs
//   Label     text extent                          handed back
//   HandBack  handed back                          handed back
//
// Every record with a handler and no kind of its own, and the zero ID, is
// handed back. A MULRK whose sizes fail the handler's tests is handed back, as
// is a LABELSST in the extent pass whose column the per-column counts do not
// reach yet (the handler grows them).
#include "biff/fast_walk.h"

#include <algorithm>
#include <iterator>

#include "biff/byte_cursor.h"
#include "biff/cell_records.h"
#include "biff/formats.h"
#include "biff/record_handlers.h"
#include "biff/shared_strings.h"
#include "cells/grids.h"
#include "cells/shared_text_cells.h"

namespace cellsift {
namespace {

using Kind = FastKind;
constexpr size_t kKinds = static_cast<size_t>(FastKind::Count);
constexpr size_t kindIndex(Kind kind) { return static_cast<size_t>(kind); }

// For one reading and one pass: the kind of every 16-bit record ID, made by the
// compiler from the record table (one byte each, 64 KiB, of which a walk touches
// a cache line or two per record type it meets), and the shortest body taken of
// each kind, from the rows of that kind (which must agree); above any body
// length for a kind handed back.
struct WalkTable {
  Kind of[65536];
  uint32_t minBody[kKinds];
};

// The details' records (RunsIn::Details) are handed back only in the fill
// pass of a complete reading whose details hook is set (`details`).
consteval WalkTable makeWalkTable(bool complete, ParsePass pass, bool details = false) {
  WalkTable table{};
  for (Kind& kind : table.of) kind = Kind::PassOver;
  bool seen[kKinds] = {};
  for (const RecordRow& row : kRecordRows) {
    const bool reads = row.runsIn == RunsIn::Details ? details : row.runsIn == RunsIn::Both || complete;
    const bool handled = row.handled && reads;
    Kind kind = row.fast;
    // A FORMULA's result is more than a number only in the complete reading, whose handler stores it.
    if (kind == Kind::Formula) kind = complete && pass == ParsePass::Fill ? Kind::HandBack : Kind::Number;
    if (kind == Kind::None) kind = handled ? Kind::HandBack : Kind::PassOver;
    table.of[row.id] = kind;
    if (!isCellKind(kind)) continue;
    const size_t k = kindIndex(kind);
    const uint32_t body = pass == ParsePass::Fill ? row.fillBody : row.extentBody;
    if (seen[k] && table.minBody[k] != body) throw "the rows of a fast kind give it different bodies";
    table.minBody[k] = body;
    seen[k] = true;
  }
  table.of[0] = Kind::HandBack;  // a zero ID: the general walk ends the sheet, or passes it over
  table.minBody[kindIndex(Kind::HandBack)] = kGeneralOnly;
  return table;
}

constexpr WalkTable kExactExtent = makeWalkTable(false, ParsePass::Extent);
constexpr WalkTable kExactFill = makeWalkTable(false, ParsePass::Fill);
constexpr WalkTable kCompleteExtent = makeWalkTable(true, ParsePass::Extent);
constexpr WalkTable kCompleteFill = makeWalkTable(true, ParsePass::Fill);
constexpr WalkTable kDetailsFill = makeWalkTable(true, ParsePass::Fill, true);

// A record's header as the walks use it.
struct Record {
  Kind kind;
  uint16_t length;
  const uint8_t* body;
};

// True when the header at p and the whole body of the record it starts lie in
// the input, and the body is long enough for the pass's fields of its kind.
inline bool takeHeader(const uint8_t* p, const uint8_t* end, const WalkTable& table, Record& r) {
  if (end - p < 4) return false;
  const uint16_t id = loadU16(p);
  r.kind = table.of[id];
  r.length = loadU16(p + 2);
  r.body = p + 4;
  return r.length >= table.minBody[kindIndex(r.kind)] && r.length <= kMaxBodyLength &&
         r.length <= end - r.body;
}

// The extent pass: every cell kind widens its extents. The kinds come in any
// order, so the only branches left per record are the header's tests and the
// pass-over of other records (both rarely change direction): the extents are
// kept as counts (largest row or column + 1), so that a record of the other
// family adds 0 through a mask, the MULRK's tests and its last column are
// chosen by selects, and the per-column count takes += 0 or 1.
int32_t extentWalk(ParseState& state, int32_t budget, const WalkTable& table) {
  const uint8_t* const end = state.data + state.dataLength;
  const uint8_t* p = state.data + state.position;
  CellStore& cells = state.cells;
  auto count = [](int32_t largest) { return static_cast<uint32_t>(largest + 1); };
  uint32_t numericRows = count(cells.numericMaxRow), numericCols = count(cells.numericMaxCol);
  uint32_t textRows = count(cells.textMaxRow), textCols = count(cells.textMaxCol);
  // Shared-string cells per column, counted only with two outputs. While no
  // count exists, the records add their 0 to `uncounted` instead.
  const bool countTexts = state.outputCount == 2;
  uint32_t uncounted = 0;
  uint32_t* const counts = cells.sharedTexts.counts != nullptr ? cells.sharedTexts.counts : &uncounted;
  const auto columns = static_cast<uint32_t>(cells.sharedTexts.columns);  // 0 while there are no counts

  int32_t left = budget;
  Record r{};
  while (left > 0 && takeHeader(p, end, table, r)) {
    if (r.kind != Kind::PassOver) {
      const uint32_t row = loadU16(r.body);
      const uint32_t first = loadU16(r.body + 2);
      const uint32_t last = loadU16(r.body + r.length - 2);
      // Selects by masks: the compiler would make branches of the plain conditionals.
      const bool mulRk = r.kind == Kind::MulRk;
      const uint32_t mulRkMask = 0U - static_cast<uint32_t>(mulRk);
      const uint32_t col = first ^ ((first ^ last) & mulRkMask);  // a MULRK's extent is its last column
      const bool sharedText = countTexts & (r.kind == Kind::LabelSst);
      const uint32_t sharedTextMask = 0U - static_cast<uint32_t>(sharedText);
      const bool mulRkRefused = mulRk & !mulRkSizesHold(r.length, first, last);
      if (mulRkRefused | (sharedText & (col >= columns))) break;

      const uint32_t numericMask = 0U - static_cast<uint32_t>(isNumericKind(r.kind));
      const uint32_t textMask = ~numericMask;  // the other cell kinds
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
  cells.numericMaxRow = static_cast<int32_t>(numericRows) - 1;
  cells.numericMaxCol = static_cast<int32_t>(numericCols) - 1;
  cells.textMaxRow = static_cast<int32_t>(textRows) - 1;
  cells.textMaxCol = static_cast<int32_t>(textCols) - 1;
  return budget - left;
}

double doubleAt(const uint8_t* p) { return std::bit_cast<double>(loadU64(p)); }

// The fill pass: the handlers' stores, the fields loaded where they lie. The
// complete reading stores each number with its kind, a date where its XF's
// format shows one (`kKindsByXf`); in a workbook without a date format every
// number is a number, and the walk stores them as the exact reading does. With
// `kXfs` (a caller that asked for them) each number's XF is stored too.
template <bool kKindsByXf, bool kXfs = false>
int32_t fillWalk(ParseState& state, int32_t budget, const WalkTable& table) {
  const uint8_t* const data = state.data;
  const uint8_t* const end = data + state.dataLength;
  const uint8_t* p = data + state.position;
  const NumberGrid grid = numberGrid(state.cells);
  const bool texts = state.outputCount == 2;
  const XfKinds xfKinds = xfKindsOf(state);
  auto kindAt = [&](const uint8_t* xf) -> uint8_t {
    if constexpr (kKindsByXf) {
      return xfKinds.of(loadU16(xf));
    } else {
      return kMapNumber;
    }
  };
  auto put = [&](uint16_t row, uint16_t col, double value, const uint8_t* xf) {
    if constexpr (kXfs) {
      const uint16_t index = loadU16(xf);
      grid.storeWithXf(row, col, value, xfKinds.of(index), index);
    } else {
      grid.store(row, col, value, kindAt(xf));
    }
  };

  int32_t left = budget;
  Record r{};
  while (left > 0 && takeHeader(p, end, table, r)) {
    const uint8_t* const b = r.body;
    switch (r.kind) {
      case Kind::Number:
        put(loadU16(b), loadU16(b + 2), doubleAt(b + 6), b + 4);
        break;
      case Kind::Rk:
        put(loadU16(b), loadU16(b + 2), decodeRk(loadU32(b + 6)), b + 4);
        break;
      case Kind::MulRk: {
        const uint16_t row = loadU16(b);
        const uint16_t first = loadU16(b + 2);
        const uint16_t last = loadU16(b + r.length - 2);
        if (!mulRkSizesHold(r.length, first, last)) goto handBack;
        const uint8_t* const list = b + 4;
        for (int32_t i = 0; i <= last - first; ++i) {
          const uint8_t* const cell = list + mulRkValueOffset(i);
          put(row, static_cast<uint16_t>(first + i), decodeRk(loadU32(cell)), cell - 2);
        }
        break;
      }
      case Kind::LabelSst: {
        const uint32_t index = loadU32(b + 6);
        if (texts && sharedTextPresent(state, index))
          storeSharedText(state.cells, loadU16(b), loadU16(b + 2), index);
        break;
      }
      default:  // PassOver: passed over; the kinds handed back never pass takeHeader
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

int32_t fastWalk(ParseState& state, int32_t budget) {
  if (state.generalWalk || state.nestingDepth != 0 || (state.countsSubstreams && state.substreamsOpen >= 2))
    return 0;
  // Every read fails at a cursor outside the input: the general walk says how.
  if (state.position < 0 || state.position > state.dataLength) return 0;
  switch (state.pass) {
    case ParsePass::Extent:
      return extentWalk(state, budget, state.complete != nullptr ? kCompleteExtent : kExactExtent);
    case ParsePass::Fill:
      if (state.complete == nullptr) return fillWalk<false>(state, budget, kExactFill);
      {
        const WalkTable& table = state.complete->details != nullptr ? kDetailsFill : kCompleteFill;
        if (state.cells.xfs != nullptr) return fillWalk<true, true>(state, budget, table);
        if (xfKindsOf(state).hasDates) return fillWalk<true>(state, budget, table);
        return fillWalk<false>(state, budget, table);
      }
    case ParsePass::Directory:
      break;
  }
  return 0;
}

}  // namespace cellsift
