// Numeric cells, the RK encoding, the grids and the first-writer rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "biff/cell_records.h"
#include "support/plugin_call.h"
#include "support/stream_builder.h"

namespace {

using namespace cellsift;

using biffbuild::Body;
using biffbuild::StreamBuilder;
using plugintest::Call;
using plugintest::run;

// One sheet "S" in a BIFF8 workbook with these cell records.
std::string sheetOf(const std::string& records) { return biffbuild::workbook({{"S", records}}); }
std::string sheetOf(const StreamBuilder& b) { return sheetOf(b.bytes()); }

TEST(DecodeRk, KnownValues) {
  struct Case {
    uint32_t rk;
    double value;
  };
  const Case cases[] = {
      {0x3FF00000, 1.0},  {0x3FF00001, 0.01},        {0x192, 100.0},
      {0x193, 1.0},       {0xFFFFFFFE, -1.0},        {0xFFFFFFFF, -0.01},
      {0xC0000000, -2.0}, {0x7FFFFFFE, 536870911.0}, {0x80000002, -536870912.0},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeRk(c.rk), c.value) << std::hex << c.rk;
  const double negativeZero = decodeRk(0x80000000);
  EXPECT_EQ(negativeZero, 0.0);
  EXPECT_TRUE(std::signbit(negativeZero));
}

TEST(NumericCells, GridsStartAtRowAndColumnZero) {
  StreamBuilder b;
  b.number(3, 2, 42);
  auto o = run(sheetOf(b), "S", 1);
  EXPECT_EQ(o.numbers(), "4x3: .,.,.|.,.,.|.,.,.|.,.,42");
  EXPECT_EQ(standin::doublesOf(o.output(0))[11], 42);
}

TEST(NumericCells, MixedGridExample) {
  // Numbers at (0,0) and (2,1), a text at (4,0): numbers 3x2, texts 5x1, map 5x2.
  StreamBuilder b;
  b.number(0, 0, 1).number(2, 1, 2).label(4, 0, "t");
  auto o = run(sheetOf(b), "S");
  EXPECT_EQ(o.numbers(), "3x2: 1,.|.,.|.,2");
  EXPECT_EQ(standin::doublesOf(o.output(0))[5], 2);
  EXPECT_EQ(o.texts(), "5x1: .|.|.|.|'t'");
}

TEST(NumericCells, FirstWriterWins) {
  StreamBuilder b;
  b.number(0, 0, 1).rk(0, 0, 0x40000000).rk(0, 1, 0x3FF00000).number(0, 1, 9);
  b.label(1, 0, "x").number(1, 0, 5);
  b.number(1, 1, 7).label(1, 1, "y");
  auto two = run(sheetOf(b), "S");
  EXPECT_EQ(two.numbers(), "2x2: 1,1|.,7");
  EXPECT_EQ(two.texts(), "2x2: .,.|'x',.");
  // With one output texts store nothing, so the later number takes the cell.
  auto one = run(sheetOf(b), "S", 1);
  EXPECT_EQ(one.numbers(), "2x2: 1,1|5,7");
}

TEST(NumericCells, MulRkStoresARunOfColumns) {
  StreamBuilder b;
  b.mulrk(5, 1, {0x3FF00000, 0x40000000, 0x192});
  EXPECT_EQ(run(sheetOf(b), "S", 1).numbers(), "6x4: .,.,.,.|.,.,.,.|.,.,.,.|.,.,.,.|.,.,.,.|.,1,2,100");
}

TEST(NumericCells, MulRkSizeChecks) {
  const std::string unknownSize =
      "Unknown record size for cells starting at column 7.  Try saving as Excel 98.\n";
  const std::string badSpan =
      "Error reading record for cells starting at column 2.  Try saving as Excel 98.\n";
  std::vector<uint32_t> cells256(256, 0x3FF00000), cells257(257, 0x3FF00000);
  StreamBuilder ok;
  ok.mulrk(0, 0, cells256);
  auto o = run(sheetOf(ok), "S", 1);
  ASSERT_FALSE(o.raised()) << o.message();
  EXPECT_EQ(standin::colsOf(o.output(0)), 256u);

  StreamBuilder tooMany;
  tooMany.mulrk(0, 7, cells257);
  EXPECT_EQ(run(sheetOf(tooMany), "S").message(), unknownSize);

  for (int body : {4, 5}) {
    StreamBuilder shortBody;
    shortBody.record(0x00BD, Body().u16(0).u16(7).zeros(static_cast<size_t>(body - 4)).str());
    EXPECT_EQ(run(sheetOf(shortBody), "S").message(), unknownSize) << body;
  }
  // 12 bytes of list for three columns.
  StreamBuilder span;
  span.record(0x00BD, Body().u16(0).u16(2).zeros(12).u16(4).str());
  EXPECT_EQ(run(sheetOf(span), "S").message(), badSpan);
  // An empty list with the last column one below the first: no cell, but the extent counts.
  StreamBuilder empty;
  empty.record(0x00BD, Body().u16(3).u16(2).u16(1).str());
  EXPECT_EQ(run(sheetOf(empty), "S", 1).numbers(), "4x2: .,.|.,.|.,.|.,.");
  StreamBuilder emptyAndOne;
  emptyAndOne.record(0x00BD, Body().u16(3).u16(2).u16(1).str()).number(0, 0, 1);
  EXPECT_EQ(run(sheetOf(emptyAndOne), "S", 1).numbers(), "4x2: 1,.|.,.|.,.|.,.");
}

TEST(NumericCells, FormulaResults) {
  const uint8_t text[8] = {0x00, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  StreamBuilder b;
  b.formula(0, 0, 2.5, 16).formulaResultBytes(0, 1, text).label(0, 1, "late").number(1, 0, 3);
  auto o = run(sheetOf(b), "S");
  EXPECT_EQ(o.numbers(), "2x2: 2.5,.|3,.");
  EXPECT_EQ(o.texts(), "1x2: .,.");
  StreamBuilder only;
  only.formulaResultBytes(0, 0, text);
  EXPECT_EQ(run(sheetOf(only), "S", 1).numbers(), "1x1: .");
  // All three record IDs go to the same handler.
  for (uint16_t id : {uint16_t{0x0006}, uint16_t{0x0206}, uint16_t{0x0406}}) {
    StreamBuilder f;
    f.record(id, Body().u16(0).u16(0).u16(0).f64(-4).zeros(6).str());
    EXPECT_EQ(run(sheetOf(f), "S", 1).numbers(), "1x1: -4") << id;
  }
}

TEST(NumericCells, FieldSitesOfTruncatedRecords) {
  struct Case {
    uint16_t id;
    size_t keep;
    int site;
  };
  const Case cases[] = {
      {0x0203, 1, 1421}, {0x0203, 3, 1424}, {0x0203, 5, 1432}, {0x0203, 13, 1435},
      {0x027E, 1, 1265}, {0x027E, 3, 1268}, {0x027E, 5, 1276}, {0x027E, 9, 1279},
      {0x0006, 1, 1213}, {0x0006, 3, 1216}, {0x0006, 5, 1224}, {0x0006, 13, 1227},
      {0x00BD, 1, 1335}, {0x00BD, 3, 1338}, {0x00BD, 9, 1347}, {0x00BD, 11, 1353},
  };
  for (const Case& c : cases) {
    std::string full;
    if (c.id == 0x00BD) {
      full = Body().u16(0).u16(0).u16(0).u32(0).u16(0).str();
    } else {
      full = Body().u16(0).u16(0).u16(0).zeros(c.id == 0x027E ? 4 : 8).str();
    }
    // A BIFF3 stream whose BOUNDSHEET sends the fill pass to the damaged record at the
    // very end, so that even the fields read only in the fill pass run out of input.
    StreamBuilder b;
    b.bof(biffbuild::kWorksheet, 0x0209, 0).boundSheet("S", false).number(0, 0, 1).eof();
    b.sheet(0x0209, 0).header(c.id, static_cast<uint16_t>(full.size())).raw(full.substr(0, c.keep));
    EXPECT_EQ(run(b.bytes(), "S").message(), plugintest::readError(c.site)) << c.id << " " << c.keep;
  }
}

// A handled record whose body is shorter than its fields: a NUMBER of 4 bytes at
// (0, 0), then a NUMBER at (1, 0). The extent pass reads only the place; the fill
// pass reads the XF index and the value on into the next record's first 10 bytes,
// and the tail goes back, so the next record is still read where its header begins.
TEST(NumericCells, ShortBodyIsReadOnInTheFillPassAndTheTailGoesBack) {
  StreamBuilder b;
  b.record(0x0203, Body().u16(0).u16(0).str()).number(1, 0, 6);
  const std::string next = biffbuild::numberRecord(1, 0, 6);
  uint64_t borrowed = 0;  // the value field's 8 bytes: the next record's bytes 2 to 9
  std::memcpy(&borrowed, next.data() + 2, sizeof borrowed);
  auto o = run(sheetOf(b), "S", 1);
  ASSERT_FALSE(o.raised()) << o.message();
  ASSERT_EQ(standin::rowsOf(o.output(0)), 2u);
  ASSERT_EQ(standin::colsOf(o.output(0)), 1u);
  const double* cells = standin::doublesOf(o.output(0));
  uint64_t first = 0;
  std::memcpy(&first, &cells[0], sizeof first);
  EXPECT_EQ(first, borrowed);
  EXPECT_EQ(cells[1], 6.0);
}

TEST(NumericCells, WholeGridOf2To32ElementsIsAHostErrorNotAWrap) {
  // A cell at row 65535, column 65535 asks for a 32 GiB grid.
  StreamBuilder b;
  b.number(65535, 65535, 1);
  auto o = run(sheetOf(b), "S", 1);
  ASSERT_TRUE(o.raised());
  EXPECT_TRUE(o.result.hostRaised);
  EXPECT_TRUE(o.result.outputs.empty());
}

}  // namespace
