// The complete reading through its entry: every kind of cell and every text
// layout, BIFF2 to BIFF8, each case a small stream. Every case is read with the
// fast walks on and off, which must agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "biff/messages.h"
#include "interface/complete_reading.h"
#include "support/plugin_call.h"
#include "support/real_streams.h"
#include "support/stream_builder.h"

namespace {

using biffbuild::Body;
using biffbuild::StreamBuilder;
using plugintest::Outcome;

// ---- records the builder does not have ------------------------------------------

std::string rec(uint16_t id, const Body& body) { return StreamBuilder().record(id, body.str()).bytes(); }

// The last byte says how the value byte is read: 0 for a truth value, 1 for an error code, so 7
// with error true is expected back as kind e and number 7.
std::string boolErr(uint16_t row, uint16_t col, uint8_t value, bool error) {
  return rec(0x0205, Body().u16(row).u16(col).u16(15).u8(value).u8(error ? 1 : 0));
}
std::string numberXf(uint16_t row, uint16_t col, uint16_t xf, double value) {
  return rec(0x0203, Body().u16(row).u16(col).u16(xf).f64(value));
}
// An RK value with bit 1 set and bit 0 clear holds an integer in its upper 30 bits: 0x02 | (38750
// << 2) is 155002 and reads as 38750.
std::string rkXf(uint16_t row, uint16_t col, uint16_t xf, uint32_t rk) {
  return rec(0x027E, Body().u16(row).u16(col).u16(xf).u32(rk));
}
// A FORMULA whose result is of another kind than a number: kind, then byte 2.
std::string formulaOther(uint16_t row, uint16_t col, uint8_t kind, uint8_t value) {
  // The result field is eight bytes like a double: kind, 0, value, three zeros and 0xFFFF, which
  // marks it as no number. Kind 0 takes its text from a STRING record that must follow, as with
  // string8("sum"); kind 3 is an empty text and needs none.
  return rec(0x0006, Body().u16(row).u16(col).u16(15).u8(kind).u8(0).u8(value).zeros(3).u16(0xFFFF).zeros(8));
}
// The ID is 0x0406 where formulaOther has 0x0006, so the case of formula results meets both; the
// XF lets a result be a date.
std::string formulaNumber(uint16_t row, uint16_t col, uint16_t xf, double value) {
  return rec(0x0406, Body().u16(row).u16(col).u16(xf).f64(value).zeros(8));
}
// BIFF8 STRING: one-byte characters, or two-byte ones given as UTF-16LE bytes.
std::string string8(std::string_view chars, bool twoByte = false) {
  return rec(0x0207, Body()
                         .u16(static_cast<uint16_t>(twoByte ? chars.size() / 2 : chars.size()))
                         .u8(twoByte ? 1 : 0)
                         .bytes(chars));
}
// The option byte of 1 after the count marks two-byte characters; labelOneByte has no such byte,
// and its characters follow the count directly.
std::string label8(uint16_t row, uint16_t col, std::string_view utf16le) {
  return rec(
      0x0204,
      Body().u16(row).u16(col).u16(15).u16(static_cast<uint16_t>(utf16le.size() / 2)).u8(1).bytes(utf16le));
}
std::string labelOneByte(uint16_t row, uint16_t col, std::string_view chars) {  // BIFF3-7
  return rec(0x0204, Body().u16(row).u16(col).u16(15).u16(static_cast<uint16_t>(chars.size())).bytes(chars));
}
std::string rstring8(uint16_t row, uint16_t col, std::string_view chars) {
  return rec(
      0x00D6,
      Body().u16(row).u16(col).u16(15).u16(static_cast<uint16_t>(chars.size())).u8(0).bytes(chars).u16(0));
}
std::string format8(uint16_t index, std::string_view code) {
  return rec(0x041E, Body().u16(index).u16(static_cast<uint16_t>(code.size())).u8(0).bytes(code));
}
// Cells name an XF by its place among the XF records, so the order of these calls decides the
// numbers; the format index lies at byte 2 of the 20.
std::string xf8(uint16_t format) { return rec(0x00E0, Body().u16(0).u16(format).zeros(16)); }
std::string dateMode(uint16_t mode) { return rec(0x0022, Body().u16(mode)); }

// A BIFF8 workbook: `globals` after the BOF, one BOUNDSHEET a sheet, the SST, EOF, the sheets.
std::string book(const std::string& globals, const std::vector<biffbuild::SheetPlan>& sheets,
                 const std::vector<std::string>& sst = {}) {
  StreamBuilder b;
  b.bof().raw(globals);
  for (const auto& sheet : sheets) b.boundSheet(sheet.name);
  if (!sst.empty()) b.sst(sst);
  b.eof();
  // Each sheet() patches the next BOUNDSHEET, so this loop must go in the order of the one above.
  for (const auto& sheet : sheets) b.sheet().raw(sheet.records).eof();
  return b.bytes();
}
std::string sheetS(const std::string& globals, const std::string& cells,
                   const std::vector<std::string>& sst = {}) {
  return book(globals, {{"S", cells}}, sst);
}

// XF 0 general, XF 1 a custom date format (164), XF 2 built-in 14 (a date), XF 3 a time of day.
const std::string kFormats = format8(164, "yyyy\\-mm\\-dd") + format8(165, "h:mm:ss") + xf8(0) + xf8(164) +
                             xf8(14) + xf8(165) + format8(166, "0.00\"d\"");

// BIFF2: record ID, cell attributes (XF in bits 0-5 of the first byte).
std::string cell2(uint16_t id, uint16_t row, uint16_t col, uint8_t xf, const Body& value) {
  return rec(id, Body().u16(row).u16(col).u8(xf).u8(0).u8(0).bytes(value.str()));
}
// A BIFF3 or 4 sheet of two FORMULA records in its version's layout (row, column, XF,
// the result, flags, the formula's length, no formula): 4 under BIFF2's ID, 5 under its own.
std::string formulasOfBothIds(uint16_t version) {
  const uint16_t high = version == 3 ? 0x0200 : 0x0400;
  auto formula = [](uint16_t id, uint16_t col, double value) {
    return rec(id, Body().u16(0).u16(col).u16(15).f64(value).u16(0).u16(0));
  };
  return StreamBuilder()
      .bof(0x0010, static_cast<uint16_t>(high | 0x09), 0)
      .raw(formula(0x0006, 0, 4) + formula(static_cast<uint16_t>(high | 0x06), 1, 5))
      .eof()
      .bytes();
}
std::string biff2(const std::string& records) {
  return StreamBuilder().bof(0x0010, 0x0009, 0x0002).raw(records).eof().bytes();
}

// ---- the cases ------------------------------------------------------------------

struct Case {
  // Becomes part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  std::string stream;
  // Empty for a stream without sheet names; a workbook with BOUNDSHEETs would answer with its list
  // of names instead.
  std::optional<std::string> sheet;
  std::string kinds;
  std::string numbers;
  std::string texts;
};

std::vector<Case> cases() {
  const std::string shared = StreamBuilder().labelSst(0, 0, 0).labelSst(0, 1, 1).labelSst(1, 0, 2).bytes();
  return {
      {"NumbersAndDatesByTheirXf",
       sheetS(kFormats, numberXf(0, 0, 0, 1.5) + numberXf(0, 1, 1, 38749) +
                            rkXf(0, 2, 2, 0x02 | (38750 << 2)) + numberXf(0, 3, 3, 0.5)),
       "S", "1x4: nddd", "1x4: 1.5,38749,38750,0.5", "1x4: .,.,.,."},
      // Elapsed time is a duration whatever the format's other codes; the era and
      // calendar codes are dates where the format names its locale; the letters of
      // General, of an exponent, of a format without a locale are none.
      {"DurationsAndEraDatesByTheirFormats",
       sheetS(format8(164, "[h]:mm:ss;@") + format8(165, "[MM]") + format8(166, "hh[s]") +
                  format8(167, "[$-411]e") + format8(168, "[$-411]ggge\"\xe5\xb9\xb4\"") +
                  format8(169, "GENERAL") + format8(170, "0.0E+00") + format8(171, "eee") + xf8(0) +
                  xf8(164) + xf8(165) + xf8(166) + xf8(167) + xf8(168) + xf8(169) + xf8(170) + xf8(171) +
                  xf8(46),
              numberXf(0, 0, 1, 12.3) + numberXf(0, 1, 2, 1.5) + numberXf(0, 2, 3, 0.25) +
                  numberXf(0, 3, 4, 42095) + numberXf(0, 4, 5, 42767) + numberXf(0, 5, 6, 2) +
                  numberXf(0, 6, 7, 3) + numberXf(0, 7, 8, 4) + rkXf(0, 8, 9, 0x02 | (5 << 2))),
       "S", "1x9: uuuddnnnu", "1x9: 12.3,1.5,0.25,42095,42767,2,3,4,5", "1x9: .,.,.,.,.,.,.,.,."},
      {"TruthValuesAndErrors",
       sheetS("", boolErr(0, 0, 1, false) + boolErr(0, 1, 0, false) + boolErr(1, 0, 7, true) +
                      boolErr(1, 1, 0x2A, true)),
       "S", "2x2: bb|ee", "2x2: 1,0|7,42", "2x2: .,.|.,."},
      {"FormulaResultsOfEveryKind",
       sheetS(kFormats, formulaNumber(0, 0, 0, 2.5) + formulaNumber(0, 1, 1, 1) + formulaOther(1, 0, 0, 0) +
                            string8("sum") + formulaOther(1, 1, 3, 0) + formulaOther(2, 0, 1, 1) +
                            formulaOther(2, 1, 2, 0x0F)),
       "S", "3x2: nd|tt|be", "3x2: 2.5,1|.,.|1,15", "3x2: .,.|'sum',''|.,."},
      {"FormulaTextInTwoByteCharactersAcrossContinue",
       sheetS("", formulaOther(0, 0, 0, 0) +
                      rec(0x0207, Body().u16(4).u8(1).bytes(std::string("\x16\x04\x2d\x4e", 4))) +
                      rec(0x003C, Body().u8(0).bytes("ab"))),
       "S", "1x1: t", "1x1: .",
       "1x1: '\xd0\x96\xe4\xb8\xad"
       "ab'"},
      {"SharedStringsOneAndTwoByte",
       sheetS(rec(0x00FC, Body()
                              .u32(3)
                              .u32(3)
                              .bytes(biffbuild::sstString("caf\xe9"))
                              .bytes(biffbuild::sstStringTwoByte("plain"))
                              .bytes(biffbuild::sstString("x"))),
              shared),
       "S", "2x2: tt|t-", "2x2: .,.|.,.", "2x2: 'caf\xc3\xa9','plain'|'x',."},
      {"LabelsOfEveryLayout",
       sheetS("", label8(0, 0, std::string("\x16\x04", 2)) + StreamBuilder().label(0, 1, "one").bytes() +
                      rstring8(1, 0, "rich")),
       "S", "2x2: tt|t-", "2x2: .,.|.,.", "2x2: '\xd0\x96','one'|'rich',."},
      {"ZeroIdInsideASheetIsPassedOver",
       sheetS("", numberXf(0, 0, 0, 1) + rec(0x0000, Body().u32(0)) + numberXf(1, 0, 0, 2)), "S", "2x1: n|n",
       "2x1: 1|2", "2x1: .|."},
      {"TwoByteSheetName",
       StreamBuilder()
           .bof()
           .boundSheetTwoByte(std::string("\x16\x04\x2d\x4e", 4))
           .eof()
           .sheet()
           .raw(numberXf(0, 0, 0, 3))
           .eof()
           .bytes(),
       "\xd0\x96\xe4\xb8\xad", "1x1: n", "1x1: 3", "1x1: ."},
      {"Biff2CellsFormatsAndFormulaText",
       biff2(rec(0x001E, Body().u8(5).bytes("General")) + rec(0x001E, Body().u8(8).bytes("d-mmm-yy")) +
             rec(0x0043, Body().u8(0).u8(0).u8(0)) + rec(0x0043, Body().u8(0).u8(0).u8(1)) +
             rec(0x0000, Body().u16(0).u16(3).u16(0).u16(3)) + cell2(0x0002, 0, 0, 0, Body().u16(7)) +
             cell2(0x0003, 0, 1, 1, Body().f64(38749)) + cell2(0x0004, 0, 2, 0, Body().u8(3).bytes("abc")) +
             cell2(0x0005, 1, 0, 0, Body().u8(1).u8(0)) + cell2(0x0005, 1, 1, 0, Body().u8(0x07).u8(1)) +
             cell2(0x0006, 1, 2, 0, Body().u8(0).u8(0).u8(0).zeros(3).u16(0xFFFF).u8(0).u8(0)) +
             rec(0x0007, Body().u8(2).bytes("hi"))),
       std::nullopt, "2x3: ndt|bet", "2x3: 7,38749,.|1,7,.", "2x3: .,.,'abc'|.,.,'hi'"},
      // A BOF of BIFF5's ID with BIFF3-4's 6-byte body and version word 0 names no
      // version: its sheet's records are read by their IDs, BIFF2's (a FORMULA's
      // result at 7) and BIFF3-4's alike.
      {"BofThatNamesNoVersionBeginsASheetReadByItsRecordIds",
       StreamBuilder()
           .record(0x0809, Body().u16(0).u16(0x0010).u16(0).str())
           .raw(numberXf(0, 0, 0, 1.5) + labelOneByte(0, 1, "abc") + rkXf(0, 2, 0, 0x02 | (9 << 2)) +
                cell2(0x0003, 1, 0, 0, Body().f64(2.5)) + cell2(0x0004, 1, 1, 0, Body().u8(2).bytes("xy")) +
                cell2(0x0006, 1, 2, 0, Body().f64(4).u8(0).u8(0)))
           .eof()
           .bytes(),
       std::nullopt, "2x3: ntn|ntn", "2x3: 1.5,.,9|2.5,.,4", "2x3: .,'abc',.|.,'xy',."},
      // A BIFF3 or 4 sheet that gives a FORMULA BIFF2's ID: the sheet's version names
      // the layout (the result at 6, as the exact reading reads it), not the ID.
      {"Biff3SheetReadsAFormulaOfBiff2sIdInItsOwnLayout", formulasOfBothIds(3), std::nullopt, "1x2: nn",
       "1x2: 4,5", "1x2: .,."},
      {"Biff4SheetReadsAFormulaOfBiff2sIdInItsOwnLayout", formulasOfBothIds(4), std::nullopt, "1x2: nn",
       "1x2: 4,5", "1x2: .,."},
  };
}

// GoogleTest finds this by the argument's type; without it a failing case would be shown as a dump
// of the struct's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Complete : public testing::TestWithParam<Case> {};

TEST_P(Complete, ReadsEveryKind) {
  const Case& c = GetParam();
  for (const bool fast : {true, false}) {
    const Outcome o = plugintest::runComplete(c.stream, c.sheet, false, 0, !fast);
    ASSERT_FALSE(o.raised()) << o.message();
    EXPECT_EQ(o.kinds(), c.kinds) << (fast ? "fast walks" : "general walk");
    EXPECT_EQ(o.numbers(), c.numbers) << (fast ? "fast walks" : "general walk");
    EXPECT_EQ(o.texts(), c.texts) << (fast ? "fast walks" : "general walk");
    EXPECT_EQ(o.console(), "") << "the complete reading prints no notes";
    // A text hook takes the same texts, each cell once, and no strings are made.
    const Outcome hooked = plugintest::runComplete(c.stream, c.sheet, true, 0, !fast);
    EXPECT_EQ(hooked.hookFaults, "") << (fast ? "fast walks" : "general walk");
    EXPECT_EQ(hooked.texts(), c.texts) << (fast ? "fast walks" : "general walk");
    EXPECT_EQ(hooked.kinds(), c.kinds) << (fast ? "fast walks" : "general walk");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Complete, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.name);
                         });

TEST(CompleteSheetList, NamesInUtf8AndTheDateSystem) {
  const std::string stream = StreamBuilder()
                                 .bof()
                                 .raw(dateMode(1))
                                 .boundSheet("plain")
                                 .boundSheetTwoByte(std::string("\x16\x04", 2))
                                 .eof()
                                 .sheet()
                                 .eof()
                                 .sheet()
                                 .eof()
                                 .bytes();
  // Without a sheet name a workbook with BOUNDSHEETs gives its list, the names as a column in the
  // second output, even when the sheets hold no cells, as here.
  const Outcome o = plugintest::runComplete(stream, std::nullopt);
  ASSERT_FALSE(o.raised()) << o.message();
  EXPECT_EQ(o.texts(), "2x1: 'plain'|'\xd0\x96'");
  EXPECT_TRUE(o.facts.date1904);
  EXPECT_EQ(o.facts.biffVersion, 8);
}

// The exact reading lists 256 sheets; the complete one lists and reads every sheet.
TEST(CompleteSheetList, EverySheetPastTheExactReadingsLimit) {
  std::vector<biffbuild::SheetPlan> sheets;
  // Each sheet holds its own index, so reading S299 as 299 shows that the right sheet was found
  // and not just some sheet.
  for (int i = 0; i < 300; ++i) sheets.push_back({"S" + std::to_string(i), numberXf(0, 0, 0, i)});
  const std::string stream = book("", sheets);
  const Outcome list = plugintest::runComplete(stream, std::nullopt);
  ASSERT_FALSE(list.raised()) << list.message();
  ASSERT_EQ(standin::rowsOf(list.output(1)), 300u);
  EXPECT_EQ(standin::charText(standin::cellAt(list.output(1), 299)), "S299");
  EXPECT_EQ(standin::rowsOf(list.output(0)), 300u);  // the two-byte flags beside the names
  EXPECT_EQ(plugintest::runComplete(stream, "S299").numbers(), "1x1: 299");
  EXPECT_EQ(standin::rowsOf(plugintest::run(stream).output(1)), 256u);
}

// ---- which sheet a call reads ------------------------------------------------------

std::string repeated(std::string_view unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Sheets that their names do not tell apart: an empty name, two of one name and,
// with `wide`, names whose UTF-8 outgrows the exact reading's request: 200
// two-byte letters, and 255 three-byte ones, the longest a name can be. Sheet N
// holds N; the first, a shared string instead.
std::string sheetChoices(bool wide) {
  StreamBuilder b;
  b.bof().boundSheet("").boundSheet("Dup").boundSheet("Other").boundSheet("Dup");
  if (wide)
    b.boundSheetTwoByte(repeated("\x16\x04", 200))
        .boundSheetTwoByte(repeated(std::string_view("\x00\x4E", 2), 255));
  b.sst({"first"}).eof();
  b.sheet().labelSst(0, 0, 0).eof();
  for (int n = 2; n <= (wide ? 6 : 4); ++n) b.sheet().number(0, 0, n).eof();
  return b.bytes();
}

std::string cellsOf(const Outcome& o) {
  return o.raised() ? "raised: " + o.message() : o.numbers() + " " + o.texts();
}
std::string sheetNumber(int n) {
  return n == 1 ? "1x1: . 1x1: 'first'" : "1x1: " + std::to_string(n) + " 1x1: .";
}

TEST(CompleteSheetChoice, EachPlaceItsOwnSheetAndANameItsFirstSheet) {
  const std::string stream = sheetChoices(true);
  const std::string cyrillic = repeated("\xD0\x96", 200), han = repeated("\xE4\xB8\x80", 255);
  const Outcome list = plugintest::runComplete(stream, std::nullopt);
  ASSERT_EQ(standin::rowsOf(list.output(1)), 6u) << cellsOf(list);
  EXPECT_EQ(standin::charText(standin::cellAt(list.output(1), 0)), "");
  EXPECT_EQ(standin::charText(standin::cellAt(list.output(1), 4)), cyrillic);
  EXPECT_EQ(standin::charText(standin::cellAt(list.output(1), 5)), han);
  for (uint32_t place = 1; place <= 6; ++place) {
    EXPECT_EQ(cellsOf(plugintest::runCompleteAt(stream, place)), sheetNumber(static_cast<int>(place)))
        << "place " << place;
  }
  const struct {
    std::string name;
    int sheet;
  } names[] = {{"", 1}, {"Dup", 2}, {"Other", 3}, {cyrillic, 5}, {han, 6}};
  for (const auto& c : names) {
    EXPECT_EQ(cellsOf(plugintest::runComplete(stream, c.name)), sheetNumber(c.sheet)) << "name " << c.name;
  }
}

TEST(CompleteSheetChoice, APlaceOrANameThatNoSheetHasIsRefused) {
  const std::string stream = sheetChoices(true);
  const std::string longest = repeated("\xE4\xB8\x80", 255);
  // One byte longer than the longest name: the request holds it whole, and it matches none.
  EXPECT_EQ(cellsOf(plugintest::runComplete(stream, longest + "x")),
            "raised: Requested sheet: '" + longest + "x' not found.\n");
  EXPECT_EQ(
      cellsOf(plugintest::runComplete(stream, std::string(900, 'x'))).rfind("raised: Requested sheet: '", 0),
      0u);
  EXPECT_EQ(cellsOf(plugintest::runCompleteAt(stream, 7)),
            "raised: Requested sheet: number 7 not found; the sheet list holds 6.\n");
  // A place and a name at once: the usage note, and nothing read.
  const Outcome both = plugintest::runComplete(stream, "Dup", false, 2);
  EXPECT_FALSE(both.raised());
  EXPECT_EQ(both.console(), cellsift::kUsageNote);
  EXPECT_EQ(both.output(0), nullptr);
}

// A sheet listed at stream position 0, where the workbook globals begin, is listed
// and found, by its name or its place: its position is damaged, and said so, never
// "not found". A later sheet of its name is the exact reading's, and read.
TEST(CompleteSheetChoice, ASheetListedAtTheGlobalsIsDamagedNotMissing) {
  StreamBuilder b;
  b.bof().boundSheet("Dup", true, 0, 0).boundSheet("Dup").eof();
  b.sheet().number(0, 0, 2).eof();
  const std::string stream = b.bytes();
  const std::string damaged =
      "raised: Requested sheet: number 1 lies at stream position 0, the workbook globals.\n";
  EXPECT_EQ(cellsOf(plugintest::runComplete(stream, "Dup")), damaged);
  EXPECT_EQ(cellsOf(plugintest::runCompleteAt(stream, 1)), damaged);
  EXPECT_EQ(cellsOf(plugintest::runCompleteAt(stream, 2)), sheetNumber(2));
  EXPECT_EQ(plugintest::run(stream, "Dup").numbers(), "1x1: 2");
}

// The exact reading keeps its rule: a name reads the last sheet of that name.
TEST(CompleteSheetChoice, TheExactReadingStillReadsTheLastSheetOfAName) {
  const std::string stream = sheetChoices(false);
  EXPECT_EQ(plugintest::run(stream, "Dup").numbers(), "1x1: 4");
  EXPECT_EQ(cellsOf(plugintest::runComplete(stream, "Dup")), sheetNumber(2));
  EXPECT_EQ(cellsOf(plugintest::runCompleteAt(stream, 4)), sheetNumber(4));
}

// A BIFF4 workbook: globals of type 0x0100 hold each sheet after its SHEETHEADER.
std::string biff4Workbook() {
  auto sheet4 = [](const std::string& cells) {
    return StreamBuilder().bof(0x0010, 0x0409, 0x0000).raw(cells).eof().bytes();
  };
  // The header gives the byte length of the whole sheet stream behind it, BOF to EOF, so the
  // sheets are built first and measured.
  auto header = [](std::string_view name, size_t size) {
    return rec(0x008F,
               Body().u32(static_cast<uint32_t>(size)).u8(static_cast<uint8_t>(name.size())).bytes(name));
  };
  const std::string first = sheet4(labelOneByte(0, 0, "one"));
  // The XF stands inside the sheet, and its second byte, 14, is the format index that makes XF 0 a
  // date there. The only cell is at row 1, column 1, which gives a 2x2 grid with three empty
  // cells.
  const std::string second = sheet4(rec(0x0443, Body().u8(0).u8(14).zeros(10)) +
                                    rec(0x0203, Body().u16(1).u16(1).u16(0).f64(38749)));
  return StreamBuilder().bof(0x0100, 0x0409, 0x0000).bytes() + header("First", first.size()) + first +
         header("Second", second.size()) + second + StreamBuilder().eof().bytes();
}

TEST(CompleteBiff4Workbook, ListsAndReadsEverySheet) {
  const std::string stream = biff4Workbook();
  EXPECT_EQ(plugintest::runComplete(stream, std::nullopt).texts(), "2x1: 'First'|'Second'");
  // The first sheet has no XF record, so the date kind can come only from the second sheet's own.
  const Outcome second = plugintest::runComplete(stream, "Second");
  ASSERT_FALSE(second.raised()) << second.message();
  EXPECT_EQ(second.kinds(), "2x2: --|-d");
  EXPECT_EQ(second.numbers(), "2x2: .,.|.,38749");
  EXPECT_EQ(plugintest::runComplete(stream, "First").texts(), "1x1: 'one'");
  // The exact reading of the same stream is its first sheet's, as before.
  EXPECT_EQ(plugintest::run(stream).texts(), "1x1: 'one'");
}

// A stream that ends before the EOF record of the substream read gives what
// comes before the cut, and its facts say that it was cut; a record that the
// input ends inside, in its header or its body, is not read.
TEST(CompleteCuts, WhatTheInputsEndCutIsReadAndTold) {
  const std::string biff2Whole =
      biff2(cell2(0x0003, 0, 0, 0, Body().f64(1)) + cell2(0x0003, 1, 0, 0, Body().f64(2)) +
            cell2(0x0003, 2, 0, 0, Body().f64(3)));
  const size_t third = biff2Whole.size() - 4 - 19;  // the third NUMBER, before the EOF
  const std::string twoSheets =
      book("", {{"A", numberXf(0, 0, 0, 1)}, {"B", numberXf(0, 0, 0, 2) + numberXf(1, 0, 0, 3)}});
  const std::string lastCut = biffbuild::truncated(twoSheets, twoSheets.size() - 4 - 18 + 5);
  const std::string chartOpen = sheetS("", numberXf(0, 0, 0, 1) + StreamBuilder().bof(0x0020).bytes() +
                                               numberXf(5, 5, 0, 5));  // the EOF closes the chart
  const std::string globalsCut = StreamBuilder().bof().boundSheet("A").boundSheet("B").bytes();
  // A BEGIN block that the input's end leaves open: each pass begins outside it.
  const std::string begin = StreamBuilder().begin().bytes();
  const std::string blockOpen = sheetS("", numberXf(0, 0, 0, 1) + begin + numberXf(1, 0, 0, 2));
  const std::string biff2BlockOpen = biff2(cell2(0x0003, 0, 0, 0, Body().f64(1)) + begin);
  struct CutCase {
    const char* what;
    std::string stream;
    std::optional<std::string> sheet;
    std::string numbers;
    bool cut;
  };
  const CutCase cases[] = {
      {"a BIFF2 sheet, whole", biff2Whole, std::nullopt, "3x1: 1|2|3", false},
      {"cut at a record's end", biffbuild::truncated(biff2Whole, third), std::nullopt, "2x1: 1|2", true},
      {"cut inside a header", biffbuild::truncated(biff2Whole, third + 2), std::nullopt, "2x1: 1|2", true},
      {"cut inside a body", biffbuild::truncated(biff2Whole, third + 10), std::nullopt, "2x1: 1|2", true},
      {"its EOF alone cut off", biffbuild::truncated(biff2Whole, biff2Whole.size() - 4), std::nullopt,
       "3x1: 1|2|3", true},
      {"the last sheet cut", lastCut, "B", "1x1: 2", true},
      {"a sheet before the cut", lastCut, "A", "1x1: 1", false},
      {"the sheet list before the cut", lastCut, std::nullopt, "2x1: 0|0", false},
      {"an embedded chart open at the end", chartOpen, "S", "1x1: 1", true},
      {"the globals cut", globalsCut, std::nullopt, "2x1: 0|0", true},
      {"a BEGIN block open at the end", biffbuild::truncated(blockOpen, blockOpen.size() - 4), "S", "1x1: 1",
       true},
      {"a BIFF2 sheet cut inside a BEGIN block",
       biffbuild::truncated(biff2BlockOpen, biff2BlockOpen.size() - 4), std::nullopt, "1x1: 1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool fast : {true, false}) {
      const Outcome o = plugintest::runComplete(c.stream, c.sheet, false, 0, !fast);
      ASSERT_FALSE(o.raised()) << o.message();
      EXPECT_EQ(o.numbers(), c.numbers) << (fast ? "fast walks" : "general walk");
      EXPECT_EQ(o.facts.cut, c.cut) << (fast ? "fast walks" : "general walk");
    }
  }
}

// A stream too short to hold a record is refused, and nothing is printed before
// the error: the passes that its end closes at once spend no record budget.
TEST(CompleteErrors, AStreamTooShortForARecordPrintsNothingBeforeItsError) {
  const std::string bof = StreamBuilder().bof().bytes();
  for (size_t length = 0; length < 4; ++length) {
    SCOPED_TRACE(length);
    const Outcome o = plugintest::runComplete(bof.substr(0, length), std::nullopt);
    EXPECT_TRUE(o.raised());
    EXPECT_EQ(o.console(), "");
  }
}

TEST(CompleteErrors, AnEncryptedWorkbookAndAMissingSheetAreRefused) {
  // The 0x002F record among the globals alone makes the workbook count as encrypted; the rest is
  // an ordinary workbook with an empty sheet.
  const Outcome encrypted = plugintest::runComplete(sheetS(rec(0x002F, Body().u16(1).zeros(52)), ""), "S");
  EXPECT_TRUE(encrypted.raised());
  EXPECT_EQ(encrypted.message(), cellsift::kEncryptedMessage);
  const Outcome missing = plugintest::runComplete(sheetS("", numberXf(0, 0, 0, 1)), "T");
  EXPECT_TRUE(missing.raised());
  EXPECT_EQ(missing.message(), "Requested sheet: 'T' not found.\n");
}

// The exact reading of the same streams is unchanged: the kinds it does not read stay empty.
TEST(CompleteAndExact, TheExactReadingKeepsItsOwnResults) {
  const std::string stream = sheetS("", boolErr(0, 0, 1, false) + numberXf(0, 1, 0, 2));
  const Outcome exact = plugintest::run(stream, "S");
  // The truth value is not read but its column still counts: the number stays in the second column
  // of a 1x2 grid.
  EXPECT_EQ(exact.numbers(), "1x2: .,2");
  EXPECT_EQ(plugintest::runComplete(stream, "S").numbers(), "1x2: 1,2");
}

// ---- the hooks' scope ----------------------------------------------------------------

// The whole result of a call, to compare two.
std::string fingerprint(const Outcome& o) {
  // A raised call is told by its error instead of its outputs. Two reads that fail alike therefore
  // compare equal, which is why the caller also checks raised().
  if (o.raised()) return "raised " + o.identifier() + ": " + o.message();
  return o.kinds() + "\n" + o.numbers() + "\n" + o.texts() + "\n" + o.console();
}

// Hooks that count the texts handed to them and the calls whose facts they were given.
struct CountingHooks {
  int texts = 0;
  cellsift::WorkbookFacts facts{};
  cellsift::CompleteHooks hooks{this,  nullptr, nullptr, &facts,  &countText, 0,
                                false, false,   nullptr, nullptr, nullptr};
  static void countText(void* context, size_t, size_t, const char*, size_t) {
    ++static_cast<CountingHooks*>(context)->texts;
  }
};

// A complete call through the entry with no hooks of its own: the scope's, or none.
standin::CallResult completeCall(const std::string& stream) {
  const standin::ArrayPtr input = standin::makeUint8Row(stream);
  const standin::ArrayPtr name = standin::makeCharRow("S");
  return standin::callPlugin(&cellsift::completeEntry, 3, {input.get(), name.get()});
}

// However a scope is left (a raised call, an early return, an exception), the
// calls after it on the thread see the hooks before it, not its own.
TEST(CompleteHooksScope, NoCallAfterItsScopeSeesItsHooks) {
  const std::string stream = sheetS("", label8(0, 0, std::string("h\0i\0", 4)) + numberXf(0, 1, 0, 2));
  const std::string encrypted = sheetS(rec(0x002F, Body().u16(1).zeros(52)), "");
  const Outcome exactBefore = plugintest::run(stream, "S");
  CountingHooks outer, inner;
  {
    const cellsift::CompleteHooksScope outerScope(outer.hooks);
    // A failed complete call, and the scope left by an exception.
    try {
      const cellsift::CompleteHooksScope innerScope(inner.hooks);
      ASSERT_TRUE(completeCall(encrypted).raised);
      throw std::runtime_error("left early");
    } catch (const std::runtime_error&) {
    }
    // And left by an early return.
    [&] {
      const cellsift::CompleteHooksScope innerScope(inner.hooks);
      if (!completeCall(encrypted).raised) return;
      return;
    }();
    ASSERT_EQ(inner.texts, 0);
    const standin::CallResult withOuter = completeCall(stream);
    ASSERT_FALSE(withOuter.raised) << withOuter.error.message;
    EXPECT_EQ(outer.texts, 1) << "the calls in the outer scope take its hooks back";
    EXPECT_EQ(inner.texts, 0);
  }
  // No scope: the texts are a cell matrix of strings, no hook is handed one, and
  // the exact call of the same stream on this thread gives what it always gives.
  const standin::CallResult bare = completeCall(stream);
  ASSERT_FALSE(bare.raised) << bare.error.message;
  EXPECT_EQ(plugintest::renderTexts(bare.outputs[1].get()), "1x2: 'hi',.");
  EXPECT_EQ(outer.texts + inner.texts, 1) << "a call after the scopes saw their hooks";
  const Outcome exact = plugintest::run(stream, "S");
  EXPECT_EQ(fingerprint(exact), fingerprint(exactBefore));
}

// ---- the real streams --------------------------------------------------------------

namespace fs = std::filesystem;

Outcome readWith(bool fast, const std::string& stream, const std::optional<std::string>& sheet) {
  return plugintest::runComplete(stream, sheet, false, 0, !fast);
}

// Every sheet of every real stream, by its UTF-8 name: both walks give the same
// whole result, and every stream that lists sheets has each of them read.
TEST(CompleteRealStreams, EverySheetGivesTheSameResultThroughBothWalks) {
  const std::vector<fs::path> files = plugintest::realStreams();
  if (files.empty())
    GTEST_SKIP() << "no streams in " << plugintest::realStreamsDir() << " (../shared is absent)";
  size_t sheets = 0;
  for (const fs::path& path : files) {
    const std::string stream = plugintest::fileBytes(path);
    const Outcome list = plugintest::runComplete(stream, std::nullopt);
    // Encrypted streams are refused by design and passed over; any other error fails the test, but
    // the loop still goes on.
    if (list.raised() && list.message() == cellsift::kEncryptedMessage) continue;
    EXPECT_FALSE(list.raised()) << path.filename() << ": " << list.message();
    std::vector<std::optional<std::string>> names;
    const vxArray* out = list.output(1);
    // A list of names has no third output, while a read sheet has its kinds there. This tells a
    // workbook's list from a stream of one sheet, where the same call has already read the cells.
    if (!list.raised() && list.output(2) == nullptr && out != nullptr) {
      for (size_t i = 0; i < standin::rowsOf(out); ++i) {
        std::string_view name;
        if (const vxArray* cell = standin::cellAt(out, i); cell != nullptr && standin::charView(cell, name))
          names.emplace_back(std::string(name));
      }
    } else {
      names.emplace_back(std::nullopt);  // a stream of one sheet, read without a name
    }
    for (const auto& name : names) {
      // Kept for two comparisons: against the general walk and against the hooked read, which runs
      // with the fast walks on.
      const Outcome fast = readWith(true, stream, name);
      EXPECT_FALSE(fast.raised()) << path.filename() << ", sheet '" << name.value_or("")
                                  << "': " << fast.message();
      EXPECT_EQ(fingerprint(fast), fingerprint(readWith(false, stream, name)))
          << path.filename() << ", sheet '" << name.value_or("") << "'";
      const Outcome hooked = plugintest::runComplete(stream, name, true);
      EXPECT_EQ(hooked.hookFaults, "") << path.filename() << ", sheet '" << name.value_or("") << "'";
      EXPECT_EQ(fingerprint(hooked), fingerprint(fast))
          << path.filename() << ", sheet '" << name.value_or("") << "': texts taken by the hook";
      ++sheets;
    }
  }
  // Some workbook must have given several sheets, which guards against lists that came back empty:
  // 3 files with 1, 0 and 2 sheets give 3 and fail.
  EXPECT_GT(sheets, files.size());
}

}  // namespace
