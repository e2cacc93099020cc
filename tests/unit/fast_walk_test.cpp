// The fast record walks against the general walk: the same stream through both
// gives the same whole result (outputs, bit for bit, console, error message and
// identifier), for streams chosen to make the fast walk hand back at every kind
// of record it does not take, for damaged and cut versions of them, and for the
// real streams of the shared corpus with every sheet. The record budget is
// checked on the fast walk itself: no stream spends it through the entry point.
#include "biff/fast_walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "biff/dispatcher.h"
#include "biff/record_handlers.h"
#include "biff/state_lifecycle.h"
#include "cells/shared_text_cells.h"
#include "fuzz_case.h"
#include "interface/host_api.h"
#include "support/plugin_call.h"
#include "support/real_streams.h"
#include "support/stream_builder.h"

namespace {

namespace fs = std::filesystem;
using biffbuild::Body;
using biffbuild::StreamBuilder;
using plugintest::Call;
using plugintest::Outcome;

Outcome runWalks(std::string_view stream, const Call& call, bool fast) {
  return fast ? plugintest::run(stream, call) : plugintest::runGeneralWalk(stream, call);
}

// Both walks on one stream with 0, 1 and 2 outputs; "" when they agree. A damaged
// stream can ask for grids of 65,536 rows: `limit` then keeps the calls short.
std::string difference(std::string_view stream, const std::optional<std::string>& sheet, uint64_t limit = 0) {
  for (int outputs = 0; outputs <= 2; ++outputs) {
    const Call call{outputs, sheet, limit};
    const std::string general = fuzzcase::fingerprint(runWalks(stream, call, false).result);
    const std::string fast = fuzzcase::fingerprint(runWalks(stream, call, true).result);
    if (general != fast) {
      return "outputs " + std::to_string(outputs) + "\n--- general walk:\n" + general + "\n--- fast walk:\n" +
             fast;
    }
  }
  return "";
}

// ---- the streams ---------------------------------------------------------------

// Six shared strings; index 6 and beyond name none.
const std::vector<std::string> kStrings = {"zero", "one", "two", "three", "four", "five"};

std::string records(const StreamBuilder& b) { return b.bytes(); }

// A header with `length` and then exactly `length` bytes of a pattern whose
// 16-bit words read as small rows and columns (1, 2, 3, ...).
std::string declared(uint16_t id, uint16_t length) {
  StreamBuilder b;
  b.header(id, length);
  Body body;
  for (uint16_t i = 0; i < length; ++i) body.u8(static_cast<uint8_t>(i % 2 == 0 ? i / 2 + 1 : 0));
  b.raw(body.str());
  return b.bytes();
}

// Every kind of cell the fast walks take, with other records between them.
std::string everyKind() {
  StreamBuilder b;
  b.record(0x0200, Body().u32(0).u32(9).u16(0).u16(5).u16(0).str());  // DIMENSIONS
  b.record(0x0208, Body().u16(0).u16(0).u16(5).zeros(10).str());      // ROW
  b.number(0, 0, 1.5)
      .rk(0, 1, 0x00000003 | (7 << 2))
      .mulrk(1, 0, {0x02 | (1 << 2), 0x3FF00000, 0x01 | 0x02 | (250 << 2)});
  b.formula(2, 3, 42.0).labelSst(2, 0, 1).labelSst(3, 4, 5).label(4, 2, "plain");
  b.record(0x003C, "cont");                      // CONTINUE outside the SST: passed over
  b.record(0x00D7, Body().u32(0).u16(0).str());  // DBCELL
  b.number(5, 1, -0.0).rk(6, 0, 0x80000002).labelSst(6, 3, 2);
  // RK readings of every flag pair, signalling NaN patterns among them.
  b.mulrk(7, 0, {0x7FF00004, 0x7FF00005, 0xFFFFFFFF, 0xFFFFFFFE, 0x00000001, 0x405EDD2D, 0xC0000000});
  b.rk(8, 1, 0x7FF00004).rk(8, 2, 0x7FF00005).rk(8, 3, 0xFFFFFFFF);
  return records(b);
}

// The same cell written by several records, of both families: the first writer keeps it.
std::string duplicates() {
  StreamBuilder b;
  b.number(1, 1, 5).rk(1, 1, 0x02 | (9 << 2)).labelSst(1, 1, 0).label(1, 1, "late");
  b.labelSst(2, 2, 3).number(2, 2, 8).mulrk(2, 1, {0x02 | (1 << 2), 0x02 | (2 << 2), 0x02 | (3 << 2)});
  b.mulrk(3, 0, {0x02, 0x02}).mulrk(3, 1, {0x06, 0x06}).labelSst(3, 0, 4);
  b.label(4, 4, "first").labelSst(4, 4, 1).labelSst(5, 0, 2).labelSst(5, 0, 3);
  return records(b);
}

// Shared-string cells with indexes that name no stored string, and columns past
// the counts' first 256 (the count is grown by the general walk).
std::string sharedTextColumns() {
  StreamBuilder b;
  b.labelSst(0, 0, 0).labelSst(0, 1, 6).labelSst(0, 2, 0xFFFFFFFF).labelSst(1, 256, 1).labelSst(2, 255, 2);
  b.labelSst(3, 300, 3).labelSst(4, 700, 4).labelSst(5, 3, 5).number(5, 800, 1).labelSst(6, 1024, 0);
  return records(b);
}

struct Case {
  std::string name;
  std::string stream;
  std::optional<std::string> sheet = "S";
};

// A workbook of one sheet "S" with the shared strings and the given records.
std::string sheetOf(const std::string& cells, bool withSst = true) {
  return biffbuild::workbook({{"S", cells}}, withSst ? kStrings : std::vector<std::string>{});
}

std::vector<Case> handBackCases() {
  std::vector<Case> cases;
  const std::string cells = everyKind();
  cases.push_back({"every kind of cell", sheetOf(cells)});
  cases.push_back({"every kind of cell, no sheet asked for", sheetOf(cells), std::nullopt});
  cases.push_back({"duplicate cells", sheetOf(duplicates())});
  cases.push_back({"shared-string columns and indexes", sheetOf(sharedTextColumns())});
  cases.push_back({"shared-string cells, no string table", sheetOf(duplicates(), false)});

  // Bodies shorter than their fields: the handlers read on into the next record
  // and the common tail moves the cursor back.
  const struct {
    uint16_t id;
    std::vector<uint16_t> lengths;
  } shortBodies[] = {{0x0203, {0, 2, 4, 6, 13, 14}},  {0x0406, {3, 13}},
                     {0x027E, {0, 3, 4, 9, 10}},      {0x00FD, {0, 3, 4, 9, 10}},
                     {0x00BD, {0, 5, 6, 11, 12, 13}}, {0x0204, {0, 4, 7, 8}}};
  for (const auto& s : shortBodies) {
    for (const uint16_t length : s.lengths) {
      cases.push_back(
          {"short body: ID " + std::to_string(s.id) + ", length " + std::to_string(length),
           sheetOf(StreamBuilder().number(0, 0, 1).bytes() + declared(s.id, length) + everyKind())});
    }
  }

  // The input ends right after a body too short for its fields: the handler's read fails.
  for (const uint16_t id : {uint16_t{0x0203}, uint16_t{0x027E}, uint16_t{0x00FD}}) {
    const std::string stream = sheetOf(everyKind() + declared(id, 9));
    cases.push_back({"short body at the input's end: ID " + std::to_string(id),
                     biffbuild::truncated(stream, stream.size() - 4)});
  }

  StreamBuilder mulRkErrors;
  mulRkErrors.number(0, 0, 1).header(0x00BD, 1600).raw(std::string(1600, '\x01'));
  cases.push_back({"MULRK list too long", sheetOf(mulRkErrors.bytes())});
  cases.push_back({"MULRK last column before the first",
                   sheetOf(StreamBuilder()
                               .number(0, 0, 1)
                               .record(0x00BD, Body().u16(0).u16(9).zeros(6).u16(3).str())
                               .bytes())});
  cases.push_back(
      {"MULRK of no cell (last = first - 1)",
       sheetOf(StreamBuilder().number(0, 0, 1).record(0x00BD, Body().u16(4).u16(1).u16(0).str()).bytes() +
               everyKind())});
  cases.push_back(
      {"body length above 8225",
       sheetOf(StreamBuilder().number(0, 0, 1).header(0x0203, 8226).raw(std::string(8226, '\0')).bytes())});
  cases.push_back({"zero ID ends the sheet",
                   sheetOf(StreamBuilder().number(0, 0, 1).header(0, 0).number(3, 3, 3).bytes())});

  StreamBuilder nested;
  nested.number(0, 0, 1).begin().number(1, 1, 2).begin().labelSst(2, 2, 1).end().rk(3, 3, 0x0A).end();
  nested.number(4, 4, 4).labelSst(4, 0, 3);
  cases.push_back({"BEGIN and END", sheetOf(nested.bytes())});
  // An END that closes no BEGIN ends the parse, here in the extent pass.
  cases.push_back({"END without BEGIN", sheetOf(nested.end().number(5, 5, 5).bytes())});

  StreamBuilder chart;
  chart.number(0, 0, 1).bof(0x0020).number(7, 7, 7).begin().labelSst(8, 8, 1).end().eof().labelSst(1, 1, 2);
  chart.bof(0x0020).bof(0x0020).rk(9, 9, 0x0A).eof().eof().number(2, 2, 2);
  cases.push_back({"embedded charts", sheetOf(chart.bytes())});

  // The string table stands in the sheet after the first cells that use it.
  StreamBuilder late;
  late.labelSst(0, 0, 1).labelSst(1, 1, 2).sst(kStrings).labelSst(2, 2, 3).labelSst(3, 0, 1);
  cases.push_back({"LABELSST before the SST", sheetOf(late.bytes(), false)});

  // A BOUNDSHEET met in the extent pass moves where the fill pass begins.
  StreamBuilder moved;
  moved.bof().boundSheet("S").eof();
  moved.sheet().number(0, 0, 1).boundSheet("T", true, 0, 4).labelSst(0, 1, 0).eof();
  cases.push_back({"BOUNDSHEET inside the sheet", moved.bytes()});

  // Single-sheet streams: BIFF3 (no directory), BIFF5 LABELs, no BOF at all.
  StreamBuilder biff3;
  biff3.bof(0x0010, 0x0209, 0).number(0, 0, 1).rk(2, 1, 0x0A).label(1, 1, "three").eof();
  cases.push_back({"BIFF3 sheet", biff3.bytes(), std::nullopt});
  StreamBuilder biff5;
  biff5.bof(biffbuild::kGlobals, biffbuild::kBof8, biffbuild::kVersion5).boundSheet("S", false).eof();
  biff5.sheet(biffbuild::kBof8, biffbuild::kVersion5)
      .label(0, 0, "five")
      .number(1, 0, 5)
      .label(0, 1, "cinq")
      .eof();
  cases.push_back({"BIFF5 workbook", biff5.bytes()});
  cases.push_back(
      {"no BOF at all", StreamBuilder().number(0, 0, 1).labelSst(1, 1, 0).eof().bytes(), std::nullopt});
  return cases;
}

TEST(FastWalk, EveryHandBackGivesTheGeneralWalksResult) {
  for (const Case& c : handBackCases()) {
    EXPECT_EQ(difference(c.stream, c.sheet), "") << c.name;
  }
}

constexpr uint64_t kDamageLimit = 1 << 20;  // far above what the undamaged stream needs

// Cut at every length, each body ends at or past the input's end somewhere.
TEST(FastWalk, EveryPrefixGivesTheGeneralWalksResult) {
  const std::string stream = sheetOf(everyKind() + duplicates());
  for (size_t length = 0; length <= stream.size(); ++length) {
    const std::string cut = biffbuild::truncated(stream, length);
    ASSERT_EQ(difference(cut, "S", kDamageLimit), "") << "cut at " << length;
  }
}

// Single bytes changed anywhere: IDs, lengths, rows, columns, MULRK sizes, indexes.
TEST(FastWalk, EverySingleByteChangeGivesTheGeneralWalksResult) {
  const std::string stream = sheetOf(everyKind() + duplicates() + sharedTextColumns());
  for (size_t at = 0; at < stream.size(); ++at) {
    for (const int value : {0x00, 0x01, 0x0A, 0x80, 0xFF}) {
      const std::string changed = biffbuild::setByte(stream, at, static_cast<uint8_t>(value));
      ASSERT_EQ(difference(changed, "S", kDamageLimit), "") << "byte " << at << " set to " << value;
    }
  }
}

// ---- the record budget -----------------------------------------------------------

// The walk of one call up to the pass asked for, then `budget` records through
// the fast walk or through handleRecord one at a time; the state as it then stands.
struct BudgetProbe {
  std::string stream;
  cellsift::ParsePass pass = cellsift::ParsePass::Extent;
  int32_t budget = 0;
  bool fast = false;
  bool generalWalk = false;  // the call's switch: the fast walks off
  // What came out
  int32_t taken = 0;
  std::string state;
};
BudgetProbe* probe = nullptr;

std::string snapshot(const cellsift::ParseState& state) {
  const cellsift::CellStore& s = state.cells;
  std::string out = "position " + std::to_string(state.position) + " numeric " +
                    std::to_string(s.numericMaxRow) + "," + std::to_string(s.numericMaxCol) + " text " +
                    std::to_string(s.textMaxRow) + "," + std::to_string(s.textMaxCol) + " counts";
  for (int32_t c = 0; c < s.sharedTexts.columns && s.sharedTexts.counts != nullptr; ++c) {
    out += " " + std::to_string(s.sharedTexts.counts[c]);
  }
  if (s.cellMap != nullptr) {
    out += " map " + std::string(reinterpret_cast<const char*>(s.cellMap),
                                 static_cast<size_t>(s.mapRows) * static_cast<size_t>(s.mapCols));
  }
  if (s.numericData != nullptr) {
    out += " numbers " +
           std::string(reinterpret_cast<const char*>(s.numericData),
                       static_cast<size_t>(s.numericRows) * static_cast<size_t>(s.numericCols) * 8);
  }
  if (s.sharedTexts.next != nullptr) {
    for (int32_t c = 0; c < s.textCols; ++c) out += " next " + std::to_string(s.sharedTexts.next[c]);
  }
  return out;
}

void probeEntry(int, vxArray* outputs[], int, const vxArray* inputs[]) {
  using namespace cellsift;
  ParseState& state = parseState;
  resetState(state);
  state.outputCount = 2;
  state.generalWalk = probe->generalWalk;
  std::strcpy(state.requestedSheet, "S");
  state.data = static_cast<const uint8_t*>(vxGetData(inputs[0]));
  state.dataLength = static_cast<int32_t>(probe->stream.size());
  while (state.pass != probe->pass) {
    if (handleRecord(state) == RecordResult::Stop) break;
  }
  handleRecord(state);  // the sheet's BOF, which the fast walk hands back
  if (probe->fast) {
    probe->taken = fastWalk(state, probe->budget);
  } else {
    while (probe->taken < probe->budget && handleRecord(state) == RecordResult::Continue) ++probe->taken;
  }
  probe->state = snapshot(state);
  makeSharedTexts(state.cells, state.sstSlots);
  releaseState(state);
  outputs[0] =
      state.cells.numericOut != nullptr ? state.cells.numericOut : vxCreateDoubleMatrix_730(0, 0, vxREAL);
  outputs[1] = state.cells.textOut != nullptr ? state.cells.textOut : vxCreateCellMatrix_730(0, 0);
}

BudgetProbe budgetProbe(const std::string& stream, cellsift::ParsePass pass, int32_t budget, bool fast,
                        bool generalWalk = false) {
  BudgetProbe p{stream, pass, budget, fast, generalWalk, 0, ""};
  probe = &p;
  const standin::ArrayPtr input = standin::makeUint8Row(stream);
  const standin::CallResult r = standin::callPlugin(&probeEntry, 2, {input.get()});
  probe = nullptr;
  EXPECT_FALSE(r.raised) << r.error.message;
  EXPECT_EQ(r.blocksLeft, 0u);
  return p;
}

// The fast walk takes at most `budget` records, and leaves the state as that many
// records of the general walk do. Its first six records here (DIMENSIONS, ROW and
// four numeric cells) it takes whole; the first shared-string cell of the extent
// pass, whose column is not counted yet, it hands back.
TEST(FastWalk, TakesNoMoreRecordsThanTheBudget) {
  const std::string stream = sheetOf(everyKind() + duplicates());
  for (const auto pass : {cellsift::ParsePass::Extent, cellsift::ParsePass::Fill}) {
    for (int32_t budget = 1; budget <= 40; ++budget) {
      const BudgetProbe fast = budgetProbe(stream, pass, budget, true);
      EXPECT_LE(fast.taken, budget);
      if (budget <= 6) {
        EXPECT_EQ(fast.taken, budget);
      }
      const BudgetProbe general = budgetProbe(stream, pass, fast.taken, false);
      EXPECT_EQ(general.taken, fast.taken);
      EXPECT_EQ(fast.state, general.state) << "budget " << budget;
    }
  }
}

// The fast walks' kinds come from the record table: a record the exact reading's
// general walk has a handler for, or that the table marks as handed back, stops
// the fast walk unless the table gives it a fast kind; any other record is passed
// over.
TEST(FastWalk, TakesWhatTheRecordTableSays) {
  for (const cellsift::RecordRow& row : cellsift::kRecordRows) {
    if (cellsift::isCellKind(row.fast)) continue;  // taken: the comparisons with the general walk cover them
    StreamBuilder b;
    b.number(0, 0, 1).record(row.id, std::string(20, '\0')).number(1, 0, 2);
    // What the record opens is closed, so that the extent pass ends and the fill pass comes.
    if (cellsift::isBofRecord(row.id)) b.eof();
    if (row.id == cellsift::kRecordBegin) b.record(cellsift::kRecordEnd, "");
    // The exact reading passes over what only the complete reading reads.
    const bool handled = row.handler != nullptr && row.runsIn == cellsift::RunsIn::Both;
    const bool handsBack = handled || row.fast == cellsift::FastKind::HandBack;
    for (const auto pass : {cellsift::ParsePass::Extent, cellsift::ParsePass::Fill}) {
      if (pass == cellsift::ParsePass::Fill && row.id == cellsift::kRecordEnd) continue;  // it ends the parse
      const BudgetProbe fast = budgetProbe(sheetOf(records(b)), pass, 40, true);
      EXPECT_EQ(fast.taken, handsBack ? 1 : 3) << std::hex << "record 0x" << row.id;
    }
  }
}

TEST(FastWalk, TheCallsSwitchTurnsTheFastWalkOff) {
  const BudgetProbe off = budgetProbe(sheetOf(everyKind()), cellsift::ParsePass::Extent, 5, true, true);
  EXPECT_EQ(off.taken, 0);
}

// ---- the real streams --------------------------------------------------------------

// The names of the sheets as the plug-in lists them (a call without a sheet name).
std::vector<std::string> sheetNames(const std::string& stream) {
  std::vector<std::string> names;
  const Outcome o = plugintest::run(stream, Call{2, std::nullopt, 0});
  const vxArray* list = o.output(1);
  if (o.raised() || list == nullptr) return names;
  for (size_t i = 0; i < standin::rowsOf(list) * standin::colsOf(list); ++i) {
    std::string_view name;
    if (const vxArray* cell = standin::cellAt(list, i); cell != nullptr && standin::charView(cell, name)) {
      names.emplace_back(name);
    }
  }
  return names;
}

TEST(FastWalk, RealStreamsWithEverySheetGiveTheGeneralWalksResult) {
  const std::vector<fs::path> files = plugintest::realStreams();
  if (files.empty())
    GTEST_SKIP() << "no streams in " << plugintest::realStreamsDir() << " (../shared is absent)";
  size_t sheets = 0;
  for (const fs::path& path : files) {
    const std::string stream = plugintest::fileBytes(path);
    EXPECT_EQ(difference(stream, std::nullopt), "") << path.filename();
    for (const std::string& name : sheetNames(stream)) {
      EXPECT_EQ(difference(stream, name), "") << path.filename() << ", sheet '" << name << "'";
      ++sheets;
    }
  }
  EXPECT_GT(sheets, files.size() / 2) << "the sheet lists came back nearly empty";
}

}  // namespace
