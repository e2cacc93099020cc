// Substreams and passes: BOF version codes, EOF transitions, the sheet directory.
#include <gtest/gtest.h>

#include "support/plugin_call.h"
#include "support/stream_builder.h"

namespace {

using biffbuild::Body;
using biffbuild::StreamBuilder;
using plugintest::Call;
using plugintest::run;

// The comparisons are exact: this message has no newline at its end, while the "Requested sheet"
// message has one.
const std::string kNoData = "File does not contain recognized Excel data.  Try saving as Excel 98.";

// The three sheets differ in extent, so a wrong pick shows in the grid size: Third's cell at (9,
// 9) would give a 10x10 grid. In Second the text at (0, 0) and the number at (1, 2) size their
// outputs separately, 1x1 and 2x3.
std::string threeSheets() {
  return biffbuild::workbook(
      {{"First", biffbuild::numberRecord(0, 0, 1)},
       {"Second", biffbuild::numberRecord(1, 2, 2) + biffbuild::labelRecord(0, 0, "t")},
       {"Third", biffbuild::numberRecord(9, 9, 3)}});
}

TEST(SheetDirectory, NoSheetGivesTheListInRecordOrder) {
  auto two = run(threeSheets());
  ASSERT_FALSE(two.raised()) << two.message();
  EXPECT_EQ(two.numbers(), "0x0:");
  EXPECT_EQ(two.texts(), "3x1: 'First'|'Second'|'Third'");
  // With a single output there is no place for the names, so the call succeeds and returns just
  // the empty numeric grid.
  auto one = run(threeSheets(), Call{1, std::nullopt, 0});
  EXPECT_EQ(one.outputCount(), 1u);
  EXPECT_EQ(one.numbers(), "0x0:");
}

TEST(SheetDirectory, TheSecondOfThreeSheetsComesBackAlone) {
  auto o = run(threeSheets(), "Second");
  ASSERT_FALSE(o.raised()) << o.message();
  EXPECT_EQ(o.numbers(), "2x3: .,.,.|.,.,2");
  EXPECT_EQ(o.texts(), "1x1: 't'");
}

TEST(SheetDirectory, OtherSheetsAreNeverRead) {
  // The first and third sheets are damage that would raise if they were walked.
  StreamBuilder b;
  b.bof().boundSheet("A").boundSheet("B").boundSheet("C").eof();
  b.sheet().header(0x0001, 9999);
  b.sheet().number(0, 0, 5).eof();
  b.sheet().header(0x0000, 0);
  auto o = run(b.bytes(), "B", 1);
  ASSERT_FALSE(o.raised()) << o.message();
  EXPECT_EQ(o.numbers(), "1x1: 5");
}

TEST(SheetDirectory, UnknownNamesAndCaseRaiseNotFound) {
  // A different case, an absent name and a trailing blank: the match is exact, with no folding or
  // trimming.
  for (const char* name : {"second", "Fourth", "Second "}) {
    auto o = run(threeSheets(), name);
    EXPECT_EQ(o.message(), std::string("Requested sheet: '") + name + "' not found.\n");
    EXPECT_TRUE(o.result.outputs.empty());
  }
}

TEST(SheetDirectory, LastMatchWinsAndPositionZeroIsNotFound) {
  StreamBuilder b;
  // Both entries match. The later one's position replaces the earlier one's, so the value is 2 and
  // not 1.
  b.bof().boundSheet("S").boundSheet("S").eof();
  b.sheet().number(0, 0, 1).eof();
  b.sheet().number(0, 0, 2).eof();
  EXPECT_EQ(run(b.bytes(), "S", 1).numbers(), "1x1: 2");

  StreamBuilder z;
  // The last argument stores position 0 in the entry. The name matches, but a zero position is
  // treated like no match, so the error is the not-found one.
  z.bof().boundSheet("S", true, 0, 0).eof().sheet().number(0, 0, 1).eof();
  EXPECT_EQ(run(z.bytes(), "S").message(), "Requested sheet: 'S' not found.\n");
}

TEST(SheetDirectory, PositionPastTheInputOrNegativeEndsWithNoData) {
  // The first position lies far past this short stream; the other two are -2147483648 and -1 when
  // taken as signed 32-bit values. The name does match, so the result is the no-data error and not
  // the not-found one.
  for (int64_t position : {int64_t{1} << 20, int64_t{0x80000000}, int64_t{0xFFFFFFFF}}) {
    StreamBuilder b;
    b.bof().boundSheet("S", true, 0, position).eof();
    auto o = run(b.bytes(), "S");
    EXPECT_EQ(o.message(), kNoData) << position;
  }
}

TEST(SheetDirectory, HiddenAndChartSheetsAreListedAndFound) {
  StreamBuilder b;
  b.bof();
  // The fields are position, flags, name length, option byte and name. Position 0 does no harm
  // here because listing names does not go to the sheets. Flags 0x0001 mark a hidden sheet and
  // 0x0200 a chart; neither keeps a name off the list.
  b.record(0x0085, Body().u32(0).u16(0x0001).u8(6).u8(0).bytes("Hidden").str());
  b.record(0x0085, Body().u32(0).u16(0x0200).u8(5).u8(0x08).bytes("Chart").str());
  b.eof();
  EXPECT_EQ(run(b.bytes()).texts(), "2x1: 'Hidden'|'Chart'");
}

TEST(SheetDirectory, UnicodeNameRaisesEvenWhenAnotherSheetIsAsked) {
  StreamBuilder b;
  // Option byte 0x01 on B announces two-byte characters. Finding A first does not stop the
  // directory from being read on, so B's entry still raises.
  b.bof().boundSheet("A").boundSheet("B", true, 0x01).eof().sheet().eof().sheet().eof();
  auto o = run(b.bytes(), "A");
  EXPECT_EQ(o.message(), "XLS File contains unicode text which is not yet supported.\n");
}

TEST(SheetDirectory, NamesAreBytesCutAtAZeroAndMayBeEmpty) {
  StreamBuilder b;
  // The explicit length 5 keeps the zero byte and "cd" in the record. The reader ends the name at
  // the zero, so both the list and the lookup see "ab".
  b.bof().boundSheet(std::string("ab\0cd", 5)).boundSheet("").boundSheet("caf\xE9").eof();
  b.sheet().number(0, 0, 1).eof().sheet().eof().sheet().number(0, 0, 3).eof();
  EXPECT_EQ(run(b.bytes()).texts(), "3x1: 'ab'|''|'caf\xE9'");
  EXPECT_EQ(run(b.bytes(), "ab", 1).numbers(), "1x1: 1");
  EXPECT_EQ(run(b.bytes(), "caf\xE9", 1).numbers(), "1x1: 3");
}

TEST(SheetDirectory, Biff5LayoutHasNoOptionByte) {
  StreamBuilder b;
  // Passing false leaves the option byte out of the entry. A reader that expected one would take
  // the "O" of "Old" for it.
  b.bof(biffbuild::kGlobals, 0x0809, biffbuild::kVersion5).boundSheet("Old", false).eof();
  b.sheet(0x0809, biffbuild::kVersion5).rk(0, 0, 0x3FF00000).eof();
  EXPECT_EQ(run(b.bytes()).texts(), "1x1: 'Old'");
  EXPECT_EQ(run(b.bytes(), "Old", 1).numbers(), "1x1: 1");
}

TEST(SheetDirectory, MoreThan256SheetsListTheFirst256AndStillFindLaterOnes) {
  StreamBuilder b;
  b.bof();
  for (int i = 0; i < 300; ++i) b.boundSheet("s" + std::to_string(i));
  b.eof();
  for (int i = 0; i < 300; ++i) {
    b.sheet();
    // Each sheet holds its own index, so 299 below proves that the last sheet was reached although
    // the list stops at s255.
    b.number(0, 0, i).eof();
  }
  auto list = run(b.bytes());
  ASSERT_FALSE(list.raised());
  EXPECT_EQ(standin::rowsOf(list.output(1)), 256u);
  EXPECT_EQ(standin::charText(standin::cellAt(list.output(1), 255)), "s255");
  EXPECT_EQ(run(b.bytes(), "s299", 1).numbers(), "1x1: 299");
}

TEST(SheetDirectory, FieldReadFailuresCarryTheirSites) {
  struct Case {
    size_t keep;  // body bytes kept of "Name" in BIFF8
    int site;
  };
  // The full body is 12 bytes: position 4, flags 2, length 1, option byte 1, name 4. Each cut
  // makes a different field the first that cannot be read; keeping 9 bytes leaves one of the four
  // characters.
  for (const Case& c : {Case{0, 1491}, Case{4, 1496}, Case{6, 1503}, Case{7, 1507}, Case{9, 1526}}) {
    StreamBuilder b;
    b.bof();
    const std::string body = Body().u32(0).u16(0).u8(4).u8(0).bytes("Name").str();
    // The header still declares the full size, so the failure comes from the field read at the end
    // of the input.
    b.header(0x0085, static_cast<uint16_t>(body.size())).raw(body.substr(0, c.keep));
    EXPECT_EQ(run(b.bytes()).message(), plugintest::readError(c.site)) << c.keep;
  }
  StreamBuilder old;
  // Position and flags are present, so the length byte fails. This layout reads it at a site of
  // its own, 1518 instead of 1503.
  old.bof(biffbuild::kGlobals, 0x0809, biffbuild::kVersion5)
      .header(0x0085, 10)
      .raw(Body().u32(0).u16(0).str());
  EXPECT_EQ(run(old.bytes()).message(), plugintest::readError(1518));
}

TEST(SheetDirectory, GlobalsWithoutSheetsEndWithNoData) {
  StreamBuilder b;
  b.bof().eof();
  EXPECT_EQ(run(b.bytes()).message(), kNoData);
}

TEST(Passes, BofVersionCodes) {
  // BIFF2-4 stream: one sheet whatever the name. 0x0009 with 0x0600 is BIFF8 and wants a directory.
  for (uint16_t id : {uint16_t{0x0009}, uint16_t{0x0209}, uint16_t{0x0409}}) {
    StreamBuilder b;
    b.bof(biffbuild::kWorksheet, id, 0x0000).number(0, 1, 4).eof();
    EXPECT_EQ(run(b.bytes(), Call{1, std::nullopt, 0}).numbers(), "1x2: .,4") << id;
    EXPECT_EQ(run(b.bytes(), "Any", 1).numbers(), "1x2: .,4") << id;
  }
  StreamBuilder b8;
  // The same record ID 0x0009 was a lone sheet with version 0 above; here version 0x0600 makes the
  // stream a workbook, and without a BOUNDSHEET no name can match.
  b8.bof(biffbuild::kWorksheet, 0x0009, 0x0600).number(0, 0, 1).eof();
  EXPECT_EQ(run(b8.bytes(), "X").message(), "Requested sheet: 'X' not found.\n");
  StreamBuilder b7;
  b7.bof(biffbuild::kWorksheet, 0x0809, 0x0500).number(0, 0, 1).eof();
  EXPECT_EQ(run(b7.bytes(), "X").message(), "Requested sheet: 'X' not found.\n");
}

TEST(Passes, LoneWorksheetWithoutNameGivesNoData) {
  StreamBuilder b;
  b.bof(biffbuild::kWorksheet).number(0, 0, 1).eof();
  EXPECT_EQ(run(b.bytes()).message(), kNoData);
}

TEST(Passes, StreamWithoutBofIsOneSheet) {
  StreamBuilder b;
  b.number(1, 1, 2).eof();
  // The stream contains no sheet name, so the requested one is ignored, as for BIFF2-4.
  EXPECT_EQ(run(b.bytes(), Call{1, std::string("Sheet1"), 0}).numbers(), "2x2: .,.|.,2");
}

TEST(Passes, EofInsideABlockEndsNoPass) {
  StreamBuilder b;
  // The EOF between BEGIN and END must not end the sheet, or the number after the block would be
  // lost.
  b.bof().boundSheet("S").eof().sheet().begin().eof().end().number(0, 0, 1).eof();
  EXPECT_EQ(run(b.bytes(), "S", 1).numbers(), "1x1: 1");
}

// An embedded chart inside a workbook sheet: its own BOF ... EOF with cells, a
// text, a BEGIN/END block and a substream of its own. None of it reaches the
// outputs, and the sheet's cells after it are read.
TEST(Passes, EmbeddedSubstreamsOfAWorkbookSheetArePassedOver) {
  StreamBuilder chart;
  chart.bof(0x0020).number(7, 7, 70).label(8, 8, "series");
  chart.begin().number(9, 9, 90).eof().end();
  chart.bof(0x0020).rk(10, 10, 0x3FF00000).eof();
  chart.number(11, 11, 110).eof();
  StreamBuilder b;
  b.bof().boundSheet("S").eof().sheet().number(0, 0, 1).raw(chart.bytes());
  b.number(1, 1, 2).label(2, 0, "after").eof();
  auto o = run(b.bytes(), "S");
  ASSERT_FALSE(o.raised()) << o.message();
  EXPECT_EQ(o.numbers(), "2x2: 1,.|.,2");
  EXPECT_EQ(o.texts(), "3x1: .|.|'after'");

  // Four zero bytes close the chart as its EOF would, in both readings: the
  // complete reading, which passes a zero ID over by its length in a sheet,
  // closes an embedded substream with it all the same.
  StreamBuilder z;
  z.bof().boundSheet("S").eof().sheet().number(0, 0, 1);
  z.bof(0x0020).number(5, 5, 5).record(0x0000, "").number(1, 0, 2).eof();
  EXPECT_EQ(run(z.bytes(), "S", 1).numbers(), "2x1: 1|2");
  EXPECT_EQ(plugintest::runComplete(z.bytes(), "S").numbers(), "2x1: 1|2");
}

TEST(Passes, AnInnerBofOfABiff4StreamStillEndsItsSheet) {
  // BIFF2-4 streams are walked from the start as before: the first EOF ends the pass.
  StreamBuilder b;
  // The inner BOF opens no nested level: the number after it belongs to the sheet, and the next
  // EOF ends the pass. Were it nested, that EOF would close the inner part and the cell at (5, 5)
  // would widen the grid to 6x6.
  b.bof(biffbuild::kWorksheet, 0x0409, 0).number(0, 0, 1).bof(0x0020, 0x0409, 0).number(1, 0, 2).eof();
  b.number(5, 5, 3).eof();
  EXPECT_EQ(run(b.bytes(), "S", 1).numbers(), "2x1: 1|2");
}

TEST(Passes, SheetWithoutCellsGivesEmptyOutputs) {
  StreamBuilder b;
  // A sheet that is found but holds no cells is a success with empty grids, unlike globals that
  // list no sheet.
  b.bof().boundSheet("S").eof().sheet().eof();
  auto o = run(b.bytes(), "S");
  ASSERT_FALSE(o.raised());
  EXPECT_EQ(o.numbers(), "0x0:");
  EXPECT_EQ(o.texts(), "0x0:");
}

TEST(Passes, ShortBofReadsOnAndBofFieldSites) {
  // A BOF of 2 bytes takes its type from the next record's ID; the tail goes back.
  StreamBuilder b;
  // The 2 bytes are the version. The type is then read from the NUMBER header that follows, and
  // those bytes must go back or the cell would be misread.
  b.record(0x0209, Body().u16(0).str()).number(0, 0, 8).eof();
  EXPECT_EQ(run(b.bytes(), Call{1, std::nullopt, 0}).numbers(), "1x1: 8");
  StreamBuilder v;
  v.header(0x0809, 4).raw("\x00");
  EXPECT_EQ(run(v.bytes()).message(), plugintest::readError(756));
  StreamBuilder t;
  // The version 0x0600 is complete but one byte of the type is left, so the second field's site is
  // reported. The length is given because the literal starts with a zero.
  t.header(0x0809, 4).raw(std::string("\x00\x06\x05", 3));
  EXPECT_EQ(run(t.bytes()).message(), plugintest::readError(775));
}

TEST(Passes, FillPassDropsCellsTheExtentPassDidNotMeasure) {
  // A BIFF3 stream whose BOUNDSHEET names the requested sheet: the extent pass walks
  // from 0, the fill pass from the named position, which holds a larger cell.
  StreamBuilder b;
  b.bof(biffbuild::kWorksheet, 0x0209, 0);
  b.boundSheet("S", false);
  b.number(0, 0, 1).eof();
  b.sheet(0x0209, 0);
  // The extent pass stopped at the first EOF with a 1x1 grid. The value 2 shows that the fill pass
  // read this sheet, and (7, 7) lies outside the grid, so it is dropped rather than written.
  b.number(0, 0, 2).number(7, 7, 9).eof();
  auto o = run(b.bytes(), "S", 1);
  ASSERT_FALSE(o.raised()) << o.message();
  EXPECT_EQ(o.numbers(), "1x1: 2");
}

}  // namespace
