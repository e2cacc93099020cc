// The shared string table and the text cells.
#include <gtest/gtest.h>

#include "support/plugin_call.h"
#include "support/stream_builder.h"

namespace {

using biffbuild::Body;
using biffbuild::sstString;
using biffbuild::sstStringTwoByte;
using biffbuild::StreamBuilder;
using plugintest::Call;
using plugintest::run;

// A workbook with one sheet "S": `globals` go between the BOUNDSHEET and the globals' EOF.
std::string book(const std::string& globals, const std::string& cells) {
  StreamBuilder b;
  b.bof().boundSheet("S").raw(globals).eof().sheet().raw(cells).eof();
  return b.bytes();
}

std::string sstRecord(uint32_t unique, const std::string& strings) {
  StreamBuilder b;
  b.record(0x00FC, Body().u32(unique).u32(unique).bytes(strings).str());
  return b.bytes();
}

std::string continueRecord(const std::string& body) {
  StreamBuilder b;
  b.record(0x003C, body);
  return b.bytes();
}

// LABELSST cells in row 0 for the string indexes 0..n-1.
std::string cellsFor(int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += biffbuild::labelSstRecord(0, static_cast<uint16_t>(i), static_cast<uint32_t>(i));
  return out;
}

TEST(SharedStrings, StringsReachTheirCells) {
  auto o = run(book(sstRecord(3, sstString("alpha") + sstString("") + sstString("c")), cellsFor(3)), "S");
  ASSERT_FALSE(o.raised()) << o.message();
  EXPECT_EQ(o.texts(), "1x3: 'alpha','','c'");
  EXPECT_EQ(o.numbers(), "0x0:");
  EXPECT_EQ(o.console(), "");
}

TEST(SharedStrings, NotesFollowTheStringsAndOutputCount) {
  const std::string strings =
      sstString("r", 3) + sstString("e", 2, 5) + sstStringTwoByte("uv") + sstString("z");
  const std::string stream = book(sstRecord(4, strings), cellsFor(4));
  const std::string notes =
      "Skipping 3 formatting runs.\n"
      "Skipping 2 formatting runs.\nSkipping 5 bytes of extended strings.\n"
      "Skipping Unicode formatted string.\n";
  auto two = run(stream, "S");
  EXPECT_EQ(two.console(), notes);
  EXPECT_EQ(two.texts(), "1x4: 'r','e',.,'z'");
  auto none = run(stream, "S", 0);
  EXPECT_EQ(none.console(), notes);
  // One output: slots are made, nothing is read or printed.
  auto one = run(stream, "S", 1);
  EXPECT_EQ(one.console(), "");
  // No sheet asked for: the table is passed over.
  auto list = run(stream);
  EXPECT_EQ(list.console(), "");
  EXPECT_EQ(list.texts(), "1x1: 'S'");
}

TEST(SharedStrings, UniqueCountZeroAndHugeCountsStayCheap) {
  auto zero = run(book(sstRecord(0, sstString("ignored")), cellsFor(1)), "S");
  EXPECT_EQ(zero.texts(), "1x1: .");
  // 0xFFFFFFFF strings declared in a 20-byte record: the slots are bounded by the input.
  StreamBuilder b;
  b.record(0x00FC, Body().u32(1).u32(0xFFFFFFFF).bytes(sstString("abcdefghi")).str());
  auto huge = run(book(b.bytes(), cellsFor(2)), "S");
  ASSERT_FALSE(huge.raised()) << huge.message();
  EXPECT_EQ(huge.texts(), "1x2: 'abcdefghi',.");
  EXPECT_LT(huge.result.peakBytes, 100000u);
}

// The loop's bound counts the bytes the table reads, not the bytes it moves over.
TEST(SharedStrings, RunsPastTheInputsEndFailAtTheNextString) {
  // 8000 runs move the cursor 32,000 bytes on, past the input's end; the next
  // string's character count cannot be read there.
  StreamBuilder b;
  b.record(0x00FC, Body().u32(2).u32(2).u16(1).u8(0x08).u16(8000).bytes("a").str());
  EXPECT_EQ(run(book(b.bytes(), cellsFor(2)), "S").message(), plugintest::readError(996));
}

TEST(SharedStrings, ATableThatMovesBackOntoItselfEndsOnceItReadTheInput) {
  // 65,528 bytes of extended data wrap to a move 8 bytes back: onto the string's
  // own start. Each round reads its 8 bytes again, until the bytes read exceed the input.
  StreamBuilder b;
  b.record(0x00FC, Body().u32(1).u32(1000).u16(1).u8(0x04).u32(65528).bytes("a").str());
  const std::string stream = book(b.bytes(), cellsFor(3));
  auto o = run(stream, "S");
  ASSERT_FALSE(o.raised()) << o.message();
  EXPECT_EQ(o.texts(), "1x3: 'a','a','a'");
  const std::string note = "Skipping 65528 bytes of extended strings.\n";
  size_t rounds = 0;
  for (size_t at = o.console().find(note); at != std::string::npos; at = o.console().find(note, at + 1))
    ++rounds;
  EXPECT_EQ(rounds, stream.size() / 8 + 1);
}

// A table of records of at most `maxBody` bytes, as Excel splits it.
std::string splitTable(const std::vector<std::string>& strings, size_t maxBody) {
  StreamBuilder b;
  b.sst(strings, 0, maxBody);
  return b.bytes();
}

TEST(SharedStrings, TableSplitAtAStringBoundary) {
  // 8 + 6 + 6 bytes: "three" does not fit and starts the CONTINUE record.
  auto o = run(book(splitTable({"one", "two", "three"}, 20), cellsFor(3)), "S");
  EXPECT_EQ(o.texts(), "1x3: 'one','two','three'");
}

TEST(SharedStrings, LastStringEndingTheRecord) {
  // The next record is read, given back and handled as usual.
  const std::string globals = sstRecord(1, sstString("x")) + biffbuild::numberRecord(9, 9, 1);
  auto o = run(book(globals, cellsFor(1)), "S");
  EXPECT_EQ(o.texts(), "1x1: 'x'");
  EXPECT_EQ(standin::rowsOf(o.output(0)), 10u);  // the NUMBER in the globals widened the extents
  // A CONTINUE right after a complete table is taken in and its body passed over.
  auto c = run(book(sstRecord(1, sstString("x")) + continueRecord(sstString("y")), cellsFor(2)), "S");
  EXPECT_EQ(c.texts(), "1x2: 'x',.");
  // The input ends right after the table: the next header cannot be read.
  StreamBuilder end;
  end.bof().boundSheet("S").raw(sstRecord(1, sstString("x")));
  EXPECT_EQ(run(end.bytes(), "S").message(), plugintest::readError(1054));
  EXPECT_EQ(run(end.bytes() + std::string("\x0A\x00", 2), "S").message(), plugintest::readError(1055));
  EXPECT_EQ(run(end.bytes() + std::string("\x0A\x00\x00", 3), "S").message(), plugintest::readError(1055));
}

TEST(SharedStrings, ZeroLengthContinueEndsTheTable) {
  const std::string globals =
      sstRecord(2, sstString("a")) + continueRecord("") + continueRecord(sstString("b"));
  auto o = run(book(globals, cellsFor(2)), "S");
  EXPECT_EQ(o.texts(), "1x2: 'a',.");
}

TEST(SharedStrings, UnrecognisedHeaderWarnsOnceWithItsValues) {
  // 20-byte body: counts (8), then a string header with flags 0x02 and 9 more bytes.
  StreamBuilder b;
  b.record(0x00FC, Body().u32(2).u32(2).u16(3).u8(0x02).zeros(9).str());
  const std::string globals = b.bytes() + b.bytes();  // a second table is passed over
  const std::string warning =
      "XLS File contains unrecognized string header - skipping remaining text - (1009:0x2 9).\n";
  auto o = run(book(globals, cellsFor(2)), "S");
  EXPECT_EQ(o.console(), warning);
  EXPECT_EQ(o.texts(), "1x2: .,.");
  EXPECT_EQ(run(book(globals, cellsFor(2)), "S", 0).console(), "");
}

TEST(SharedStrings, FieldSites) {
  struct Case {
    std::string body;
    int site;
  };
  const Case cases[] = {
      {Body().u16(1).str(), 957},
      {Body().u32(1).u16(1).str(), 961},
      {Body().u32(1).u32(1).u8(1).str(), 996},
      {Body().u32(1).u32(1).u16(1).str(), 999},
      {Body().u32(1).u32(1).u16(1).u8(0x08).u8(1).str(), 1020},
      {Body().u32(1).u32(1).u16(1).u8(0x04).u16(1).str(), 1027},
      {Body().u32(1).u32(1).u16(5).u8(0).bytes("abc").str(), 1040},
  };
  for (const Case& c : cases) {
    StreamBuilder b;
    b.bof().boundSheet("S").header(0x00FC, 200).raw(c.body);
    EXPECT_EQ(run(b.bytes(), "S").message(), plugintest::readError(c.site)) << c.site;
  }
}

TEST(SharedStrings, StringOverrunningItsRecordWithoutContinueIsReadStraightOn) {
  // The string claims 6 characters but its record holds 2; the following record is not
  // CONTINUE, so the characters are read straight on and the tail goes back.
  StreamBuilder b;
  b.record(0x00FC, Body().u32(1).u32(1).u16(6).u8(0).bytes("ab").str());
  b.record(0x0001, "");
  auto o = run(book(b.bytes(), cellsFor(1)), "S");
  ASSERT_FALSE(o.raised()) << o.message();
  EXPECT_EQ(o.texts(), "1x1: 'ab\x01'");
}

TEST(SharedStrings, StringsSplitAcrossContinueRecordsAreJoined) {
  // "hello world" cut after "hello": the CONTINUE starts with an option byte.
  auto o = run(book(splitTable({"hello world", "next"}, 16), cellsFor(2)), "S");
  ASSERT_FALSE(o.raised()) << o.message();
  EXPECT_EQ(o.texts(), "1x2: 'hello world','next'");
  EXPECT_EQ(o.console(), "");
}

TEST(SharedStrings, SplitAcrossSeveralContinueRecords) {
  // 14-byte records: "abc" in the SST, 13 characters in the first CONTINUE, 5 in the next.
  const std::string table = splitTable({"abcdefghijklmnopqrstu", "z"}, 14);
  EXPECT_EQ(table.size(), 4 + 14 + 4 + 14 + 4 + 10u);
  EXPECT_EQ(run(book(table, cellsFor(2)), "S").texts(), "1x2: 'abcdefghijklmnopqrstu','z'");
}

TEST(SharedStrings, TwoBytePartSkipsTheWholeString) {
  // One-byte first part, two-byte second part: skipped as a whole, noted once.
  const std::string head = Body().u16(4).u8(0).bytes("ab").str();
  const std::string second = Body().u8(1).bytes(std::string("c\0d\0", 4)).str();
  const std::string globals = sstRecord(2, head) + continueRecord(second + sstString("after"));
  auto o = run(book(globals, cellsFor(2)), "S");
  EXPECT_EQ(o.texts(), "1x2: .,'after'");
  EXPECT_EQ(o.console(), "Skipping Unicode formatted string.\n");
  // Two-byte first part, one-byte second part: the same.
  const std::string wide = Body().u16(3).u8(1).bytes(std::string("a\0", 2)).str();
  const std::string rest = Body().u8(0).bytes("bc").str();
  auto w = run(book(sstRecord(2, wide) + continueRecord(rest + sstString("z")), cellsFor(2)), "S");
  EXPECT_EQ(w.texts(), "1x2: .,'z'");
  EXPECT_EQ(w.console(), "Skipping Unicode formatted string.\n");
}

TEST(SharedStrings, RunsAndExtendedDataCrossARecordEnd) {
  // Two runs (8 bytes), of which 3 bytes end the SST record and 5 open the CONTINUE.
  const std::string head = Body().u16(2).u8(0x08).u16(2).bytes("ab").zeros(3).str();
  const std::string globals = sstRecord(2, head) + continueRecord(std::string(5, '\0') + sstString("q"));
  auto o = run(book(globals, cellsFor(2)), "S");
  EXPECT_EQ(o.texts(), "1x2: 'ab','q'");
  EXPECT_EQ(o.console(), "Skipping 2 formatting runs.\n");
}

TEST(TextCells, LabelLengths) {
  struct Case {
    size_t count;
    size_t stored;
    bool truncated;
  };
  for (const Case& c :
       {Case{0, 0, false}, Case{255, 255, false}, Case{256, 255, true}, Case{300, 255, true}}) {
    const std::string text(c.count, 'L');
    auto o = run(book("", biffbuild::labelRecord(0, 0, text) + biffbuild::numberRecord(1, 0, 2)), "S");
    ASSERT_FALSE(o.raised()) << o.message();
    EXPECT_EQ(o.texts(), "1x1: '" + std::string(c.stored, 'L') + "'") << c.count;
    EXPECT_EQ(o.numbers(), "2x1: .|2") << c.count;
    EXPECT_EQ(o.console(), c.truncated ? "Truncating long label.\n" : "") << c.count;
    // One output: the note is still printed in the fill pass, nothing is stored.
    auto one = run(book("", biffbuild::labelRecord(0, 0, text) + biffbuild::numberRecord(1, 0, 2)), "S", 1);
    EXPECT_EQ(one.console(), c.truncated ? "Truncating long label.\n" : "") << c.count;
  }
}

// A BIFF8 LABEL: character count, option byte, characters. A body without room for
// the option byte and the characters it announces is read in the earlier layout.
TEST(TextCells, Biff8LabelsReadTheirOptionByte) {
  auto label8 = [](uint16_t col, uint16_t count, uint8_t option, const std::string& chars) {
    StreamBuilder b;
    b.record(0x0204, Body().u16(0).u16(col).u16(0).u16(count).u8(option).bytes(chars).str());
    return b.bytes();
  };
  const std::string wide("S\0T\0O\0X\0X\0", 10);
  struct Case {
    std::string cells;
    std::string texts;
    std::string console;
  };
  const Case cases[] = {
      {label8(0, 3, 0, "abc"), "1x1: 'abc'", ""},
      {label8(0, 3, 0, "abcdef"), "1x1: 'abc'", ""},  // bytes after the characters
      {label8(0, 5, 1, wide) + biffbuild::numberRecord(0, 0, 4), "1x1: .",
       "Skipping Unicode formatted string.\n"},
      {label8(0, 300, 0, std::string(300, 'x')), "1x1: '" + std::string(255, 'x') + "'",
       "Truncating long label.\n"},
      // 8 + n bytes: no room for an option byte, the earlier layout.
      {biffbuild::labelRecord(0, 0, "ab"), "1x1: 'ab'", ""},
      // A two-byte flag without room for 2n bytes: the earlier layout, the flag byte is text.
      {label8(0, 2, 1, "ab"),
       "1x1: '\x01"
       "a'",
       ""},
  };
  for (const Case& c : cases) {
    auto o = run(book("", c.cells), "S");
    ASSERT_FALSE(o.raised()) << o.message();
    EXPECT_EQ(o.texts(), c.texts) << c.texts;
    EXPECT_EQ(o.console(), c.console) << c.texts;
  }
  // The two-byte note comes in every fill pass, whatever the output count.
  EXPECT_EQ(run(book("", label8(0, 5, 1, wide)), "S", 1).console(), "");
  auto numbers = run(book("", label8(0, 5, 1, wide) + biffbuild::numberRecord(0, 0, 4)), "S", 1);
  EXPECT_EQ(numbers.console(), "Skipping Unicode formatted string.\n");
  EXPECT_EQ(numbers.numbers(), "1x1: 4");
  // The body ends at the count: the option byte's place is the next record's.
  StreamBuilder cut;
  cut.record(0x0204, Body().u16(0).u16(1).u16(0).u16(0).str());
  EXPECT_EQ(run(book("", cut.bytes() + biffbuild::labelRecord(0, 0, "z")), "S").texts(), "1x2: 'z',''");
}

TEST(TextCells, Biff5LabelsKeepTheirLayout) {
  StreamBuilder b;
  b.bof(biffbuild::kGlobals, biffbuild::kBof8, biffbuild::kVersion5).boundSheet("S", false).eof();
  b.sheet(biffbuild::kBof8, biffbuild::kVersion5);
  b.record(0x0204, Body().u16(0).u16(0).u16(0).u16(3).u8(1).bytes("abcdef").str());
  b.eof();
  EXPECT_EQ(run(b.bytes(), "S").texts(),
            "1x1: '\x01"
            "ab'");
}

TEST(TextCells, LabelSstNamingNoStoredStringLeavesTheCell) {
  // Past the list, no list at all, and an empty (two-byte) slot: the cell stays free,
  // so a later number takes it.
  const std::string cells = biffbuild::labelSstRecord(0, 0, 7) + biffbuild::numberRecord(0, 0, 1) +
                            biffbuild::labelSstRecord(0, 1, 0) + biffbuild::numberRecord(0, 1, 2);
  auto past = run(book(sstRecord(1, sstStringTwoByte("w")), cells), "S");
  EXPECT_EQ(past.numbers(), "1x2: 1,2");
  EXPECT_EQ(past.texts(), "1x2: .,.");
  auto noList = run(book("", cells), "S");
  EXPECT_EQ(noList.numbers(), "1x2: 1,2");
}

// The first table may stand in the sheet itself, after cells that use it: the
// extent pass meets those cells before any string is known, the fill pass after.
// Every cell still gets its text, and a cell written twice keeps its first text.
TEST(TextCells, TableInsideTheSheetAfterItsFirstCells) {
  const std::string cells = biffbuild::labelSstRecord(0, 0, 1) + biffbuild::labelSstRecord(1, 0, 0) +
                            sstRecord(2, sstString("zero") + sstString("one")) +
                            biffbuild::labelSstRecord(0, 1, 0) + biffbuild::labelSstRecord(1, 0, 1) +
                            biffbuild::labelSstRecord(2, 0, 1);
  auto o = run(book("", cells), "S");
  ASSERT_FALSE(o.raised()) << o.message();
  EXPECT_EQ(o.texts(), "3x2: 'one','zero'|'zero',.|'one',.");
}

TEST(TextCells, FieldSites) {
  struct Case {
    uint16_t id;
    std::string full;
    size_t keep;
    int site;
  };
  const std::string sstBody = Body().u16(0).u16(0).u16(0).u32(0).str();
  const std::string labelBody = Body().u16(0).u16(0).u16(0).u16(3).bytes("abc").str();
  const Case cases[] = {
      {0x00FD, sstBody, 1, 1079},   {0x00FD, sstBody, 3, 1082},   {0x00FD, sstBody, 5, 1088},
      {0x00FD, sstBody, 9, 1091},   {0x0204, labelBody, 1, 1134}, {0x0204, labelBody, 3, 1137},
      {0x0204, labelBody, 5, 1143}, {0x0204, labelBody, 7, 1149}, {0x0204, labelBody, 10, 1161},
  };
  for (const Case& c : cases) {
    StreamBuilder b;
    b.bof(biffbuild::kWorksheet, 0x0209, 0).boundSheet("S", false).number(0, 0, 1).eof();
    b.sheet(0x0209, 0).header(c.id, static_cast<uint16_t>(c.full.size())).raw(c.full.substr(0, c.keep));
    EXPECT_EQ(run(b.bytes(), "S").message(), plugintest::readError(c.site)) << c.site;
  }
}

}  // namespace
