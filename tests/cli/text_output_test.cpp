// The readable forms: CSV, TSV, the table and the sheet list; code pages; the
// ways of choosing a sheet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "command_runner.h"
#include "support/stream_builder.h"

namespace {

using biffbuild::Body;
using biffbuild::StreamBuilder;
using clitest::cellsift;
using clitest::TempFile;

// Record number for biff5Book, which builds this record by hand through record() and Body. The
// value goes in as a single 16-bit number.
constexpr uint16_t kCodePage = 0x0042;

// A BIFF5 workbook (8-bit texts in LABEL records) with an optional CODEPAGE
// record in its globals.
std::string biff5Book(const std::vector<biffbuild::SheetPlan>& sheets,
                      std::optional<uint16_t> codePage = {}) {
  // The stream is built in two passes over `sheets`: first the globals with one BOUNDSHEET entry a
  // sheet, then a substream for each sheet. Both loops go in the same order, so the nth substream
  // holds the cells of the nth name; a change to one loop must be made in the other.
  StreamBuilder s;
  s.bof(biffbuild::kGlobals, biffbuild::kBof8, biffbuild::kVersion5);
  // Without a value the record is left out altogether, not written as 0, so the tests can tell "no
  // code page declared" from a declared one.
  if (codePage) s.record(kCodePage, Body().u16(*codePage).str());
  for (const auto& sheet : sheets) s.boundSheet(sheet.name, false);
  s.eof();
  for (const auto& sheet : sheets) {
    s.sheet(biffbuild::kBof8, biffbuild::kVersion5);
    // The records go in as they stand, so `records` must be whole records joined end to end, as
    // labelRecord and numberRecord give them.
    s.raw(sheet.records);
    s.eof();
  }
  return s.bytes();
}

// A bare BIFF4 stream: one sheet, no names.
std::string biff4Sheet(const std::string& cells) {
  // There are no globals and no BOUNDSHEET here: the stream starts at once with the worksheet's
  // BOF. That is what leaves the single-sheet tests below without a name to look up in the file.
  StreamBuilder s;
  s.bof(biffbuild::kWorksheet, 0x0409, 0);
  s.raw(cells);
  s.eof();
  return s.bytes();
}

// One row a case, with the text in column A and the row's number in column B. The number after the
// field shows where the field ended: the fourth case, a lone quote in row 3, must give four
// quotes, a comma and 3. Commas, quotes, CR and LF call for quotes; spaces at the ends, semicolons
// and tabs do not.
TEST(Csv, TextsAreQuotedAsRfc4180Wants) {
  struct Case {
    const char* text;
    const char* field;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"crlf\r\n", "\"crlf\r\n\""},
      {" spaced ", " spaced "},
      {"semi;colon\ttab", "semi;colon\ttab"},
  };
  std::string cells;
  std::string expected;
  uint16_t row = 0;
  for (const auto& c : cases) {
    // Both records of a row carry the same `row`, and the number's value is the row too, so a line
    // that moved would show in the output as well as in the order.
    cells += biffbuild::labelRecord(row, 0, c.text) + biffbuild::numberRecord(row, 1, row);
    expected += std::string(c.field) + "," + std::to_string(row) + "\n";
    ++row;
  }
  TempFile book(biff5Book({{"Q", cells}}));
  const auto run = cellsift({book.path(), "Q"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected);
}

// The sheet's size is the larger of the two grids in each direction: the numbers reach row 1 and
// column 2, the texts row 3 and column 1, which makes 4 x 3. The product 1e300 * 1e10 overflows a
// double to infinity, and -0.0 checks that the sign of zero survives.
TEST(Csv, CellsComeFromBothGridsFromRowZero) {
  // Numbers at A1 and C1, a text at B4, an empty text at A3: a 4 x 3 sheet.
  const std::string cells = biffbuild::numberRecord(0, 0, 1) + biffbuild::numberRecord(0, 2, -0.0) +
                            biffbuild::labelRecord(3, 1, "t") + biffbuild::labelRecord(2, 0, "") +
                            biffbuild::numberRecord(1, 2, 1e300 * 1e10);
  TempFile book(biff5Book({{"G", cells}}));
  const auto csv = cellsift({"--exact", book.path(), "G"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, "1,,-0.0\n,,inf\n,,\n,t,\n");
  // With one output there are no texts.
  const auto numbersOnly = cellsift({"--exact", "--outputs", "1", book.path(), "G"});
  // Without the text grid the sheet shrinks to the numeric one: rows 2 and 3 go, while the width
  // stays at three columns because of C1 and C2.
  EXPECT_EQ(numbersOnly.out, "1,,-0.0\n,,inf\n");
}

TEST(Csv, AOneColumnSheetsEmptyRowsKeepTheirPlace) {
  // Rows 1 and 3 empty, row 2 an empty text: as blank lines a CSV reader would
  // skip them, and the rows after them would move up.
  const std::string cells =
      biffbuild::numberRecord(0, 0, 1) + biffbuild::labelRecord(2, 0, "") + biffbuild::labelRecord(4, 0, "x");
  // Sheet Two is sheet One with a number added at B1, so the width is the one thing that differs
  // between them, and with it the way an empty line is written.
  TempFile book(biff5Book({{"One", cells}, {"Two", cells + biffbuild::numberRecord(0, 1, 2)}}));
  // Of the two options only --exact changes how the workbook is read; with --quiet the pass goes
  // through the complete reading.
  for (const char* reading : {"--quiet", "--exact"}) {
    EXPECT_EQ(cellsift({reading, book.path(), "One"}).out, "1\n\"\"\n\"\"\n\"\"\nx\n") << reading;
    // Two columns: the comma holds the line's place; TSV writes no quotes.
    EXPECT_EQ(cellsift({reading, book.path(), "Two"}).out, "1,2\n,\n,\n,\nx,\n") << reading;
    EXPECT_EQ(cellsift({reading, "--format", "tsv", book.path(), "One"}).out, "1\n\n\n\nx\n") << reading;
  }
}

// The numeric grid is 150 x 1 and the text grid 70 x 3, so neither contains the other. A writer
// that took its bounds from one grid would lose either the rows from 70 on or column C.
TEST(Csv, TallSheetsWithGridsOfOtherSizesComeOutWhole) {
  // 150 rows (the writer goes through them in bands of rows): numbers in column A
  // on every row, texts in column C on the first 70 rows, so the text grid is
  // shorter and wider than the numeric grid.
  std::string cells;
  std::string expected;
  for (uint16_t row = 0; row < 150; ++row) {
    cells += biffbuild::numberRecord(row, 0, row + 0.5);
    if (row < 70) cells += biffbuild::labelRecord(row, 2, "t" + std::to_string(row));
    // Row 69 expects "69.5,,t69" and row 70 "70.5,,": the last comma stays after the texts end,
    // since the width is the sheet's and not the row's. Halves are exact in binary, so appending
    // ".5" to the row gives the printed number.
    expected += std::to_string(row) + ".5,," + (row < 70 ? "t" + std::to_string(row) : "") + "\n";
  }
  TempFile book(biff5Book({{"T", cells}}));
  const auto csv = cellsift({book.path(), "T"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, expected);
}

// After escaping, a real tab in the output is a column break and a real line feed a row end. The
// backslash itself is doubled, or a text holding a backslash and an n would look the same as an
// escaped line break. Row 1 starts with a tab because its column A is empty.
TEST(Tsv, TabsLineBreaksAndBackslashesAreEscaped) {
  const std::string cells = biffbuild::labelRecord(0, 0, "a\tb") +
                            biffbuild::labelRecord(0, 1, "c\nd\re\\f") + biffbuild::numberRecord(1, 1, 2.5);
  TempFile book(biff5Book({{"T", cells}}));
  const auto run = cellsift({"--format", "tsv", book.path(), "T"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "a\\tb\tc\\nd\\re\\\\f\n\t2.5\n");
}

// Column widths come from the longest entry: 10 for "line break", 5 for "Value" and 5 for "Third".
// Texts stand at the left, numbers at the right, and a line break inside a text is shown as a
// space so that a row stays on one line.
TEST(Table, ColumnsAreAlignedAndCutToTheWidth) {
  const std::string cells = biffbuild::labelRecord(0, 0, "Name") + biffbuild::labelRecord(0, 1, "Value") +
                            biffbuild::labelRecord(1, 0, "pi") + biffbuild::numberRecord(1, 1, 3.25) +
                            biffbuild::labelRecord(2, 0, "line\nbreak") + biffbuild::numberRecord(2, 1, -10) +
                            biffbuild::labelRecord(0, 2, "Third");
  TempFile book(biff5Book({{"T", cells}}));
  const auto wide = cellsift({"--format", "table", book.path(), "T"});
  EXPECT_EQ(wide.status, 0) << wide.err;
  EXPECT_EQ(wide.out,
            "   A           B      C\n"
            "1  Name        Value  Third\n"
            "2  pi           3.25\n"
            "3  line break    -10\n");
  EXPECT_EQ(wide.err, "");
  // The row number, two columns and the gaps take 1 + 2 + 10 + 2 + 5 = 20 characters; the third
  // column would need 2 + 5 more, 27 in all. At 22 it is dropped whole rather than cut in the
  // middle, and the note counts what is left.
  const auto cut = cellsift({"--format", "table", book.path(), "T"}, {"COLUMNS=22"});
  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(cut.out,
            "   A           B\n"
            "1  Name        Value\n"
            "2  pi           3.25\n"
            "3  line break    -10\n");
  EXPECT_EQ(
      cut.err,
      "cellsift: note: the table shows 2 of 3 columns, cut to 22 characters; --format csv gives them all\n");
}

// `bytes` is what the LABEL record stores and also what --raw-text must give back; `utf8` is the
// converted output. An empty `codePage` means a workbook without the record.
struct CodePageCase {
  std::optional<uint16_t> codePage;
  std::string bytes;
  std::string utf8;
};

// Each workbook is read three ways: exact, exact with --raw-text, and complete. A byte that the
// code page does not map becomes U+FFFD (EF BF BD in UTF-8) and not a dropped character or an
// error: the status stays 0 and nothing is said on standard error.
TEST(CodePages, TextsAreConvertedFromTheWorkbooksCodePage) {
  const CodePageCase cases[] = {
      {std::nullopt, "Caf\xE9 \x80", "Caf\xC3\xA9 \xE2\x82\xAC"},  // none: Windows-1252
      {1252, "Caf\xE9 \x80", "Caf\xC3\xA9 \xE2\x82\xAC"},          // Windows-1252: é €
      {1200, "Caf\xE9 \x80", "Caf\xC3\xA9 \xC2\x80"},              // UTF-16's 8-bit texts: ISO-8859-1
      {10000, "\x8E\xA5", "\xC3\xA9\xE2\x80\xA2"},                 // Mac Roman: é •
      {1251, "\xC4\xE0", "\xD0\x94\xD0\xB0"},                      // Cyrillic: Да
      {932, "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},       // Shift JIS: 日本
      {367, "ok\xE9", "ok\xEF\xBF\xBD"},                           // ASCII: no é
      {1252, "\x81", "\xEF\xBF\xBD"},                              // unmapped in Windows-1252
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage ? std::to_string(*c.codePage) : "none");
    TempFile book(biff5Book({{"S", biffbuild::labelRecord(0, 0, c.bytes)}}, c.codePage));
    const auto run = cellsift({"--exact", book.path(), "S"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.utf8 + "\n");
    EXPECT_EQ(run.err, "");
    const auto raw = cellsift({"--exact", "--raw-text", book.path(), "S"});
    EXPECT_EQ(raw.out, c.bytes + "\n");
    // The complete reading converts them alike.
    const auto complete = cellsift({book.path(), "S"});
    EXPECT_EQ(complete.out, c.utf8 + "\n");
  }
}

// The third sheet's name takes each way through the conversion: out in the --names list, out in
// the --all-sheets header, and back in when it is typed. Its cell holds the name as well, so texts
// and names must agree.
TEST(CodePages, Windows1258And1255WorkbooksKeepEveryLetterAndSheetName) {
  struct Case {
    uint16_t codePage;
    std::string name;  // of the third sheet, in the code page
    std::string utf8;
  };
  const Case cases[] = {
      // Việt: the dot below stays the combining mark after ê, as xlrd gives it.
      {1258, "Vi\xEA\xF2t", "Vi\xC3\xAA\xCC\xA3t"},
      {1255, "\xF9\xEC\xE5\xED", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},  // שלום
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codePage);
    TempFile book(biff5Book({{"General", biffbuild::numberRecord(0, 0, 1)},
                             {"Summary", biffbuild::numberRecord(0, 0, 2)},
                             {c.name, biffbuild::labelRecord(0, 0, "Total " + c.name)}},
                            c.codePage));
    for (const bool exact : {false, true}) {
      SCOPED_TRACE(exact ? "--exact" : "complete");
      // `rest` is taken by value, so adding --exact at its front leaves the caller's list alone;
      // `exact` is captured by reference and follows the loop.
      auto args = [&](std::vector<std::string> rest) {
        if (exact) rest.insert(rest.begin(), "--exact");
        return rest;
      };
      EXPECT_EQ(cellsift(args({"--names", book.path()})).out, "General\nSummary\n" + c.utf8 + "\n");
      const auto all = cellsift(args({"--all-sheets", book.path()}));
      EXPECT_EQ(all.status, 0) << all.err;
      EXPECT_EQ(all.out,
                "==> General <==\n1\n==> Summary <==\n2\n==> " + c.utf8 + " <==\nTotal " + c.utf8 + "\n");
      // The typed name arrives in UTF-8 and must turn back into the stored bytes: in the 1258 case
      // ê and the combining dot below have to become EA F2 again, or no sheet matches.
      const auto typed = cellsift(args({book.path(), c.utf8}));
      EXPECT_EQ(typed.status, 0) << typed.err;
      EXPECT_EQ(typed.out, "Total " + c.utf8 + "\n");
    }
  }
}

// The unknown page costs a warning and not the run: status 0, and 0xE9 comes out as é. The warning
// goes to standard error, so the CSV stays usable in a pipe, and --quiet drops it.
TEST(CodePages, AnUnknownCodePageIsReadAsWindows1252WithAWarning) {
  TempFile book(biff5Book({{"S", biffbuild::labelRecord(0, 0, "\xE9")}}, 4242));
  const auto run = cellsift({"--exact", book.path(), "S"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "\xC3\xA9\n");
  EXPECT_EQ(run.err, "cellsift: warning: " + book.path() +
                         " declares code page 4242, which cellsift does not know; its texts are read as "
                         "Windows-1252\n");
  EXPECT_EQ(cellsift({"--exact", "--quiet", book.path(), "S"}).err, "");
}

TEST(CodePages, ATypedSheetNameIsConvertedToTheCodePage) {
  // The byte 0xE9 would read é in Windows-1252, so the first name shows whether page 1251 was
  // really applied to it.
  TempFile book(biff5Book(
      {{"Caf\xE9", biffbuild::numberRecord(0, 0, 1)}, {"\xD0\xE0\xE1", biffbuild::numberRecord(0, 0, 2)}},
      1251));
  // In Windows-1251, 0xE9 is й and 0xD0 0xE0 0xE1 is Раб.
  const auto names = cellsift({"--exact", "--names", book.path()});
  EXPECT_EQ(names.out, "Caf\xD0\xB9\n\xD0\xA0\xD0\xB0\xD0\xB1\n");
  const auto cyrillic = cellsift({"--exact", book.path(), "\xD0\xA0\xD0\xB0\xD0\xB1"});
  EXPECT_EQ(cyrillic.status, 0) << cyrillic.err;
  EXPECT_EQ(cyrillic.out, "2\n");
  // With --raw-text the argument is matched as bytes, so the name is typed here as the three
  // stored bytes and not in UTF-8.
  const auto raw = cellsift({"--exact", "--raw-text", book.path(), "\xD0\xE0\xE1"});
  EXPECT_EQ(raw.out, "2\n");
  // A name that the code page cannot write names no sheet.
  const auto latin = cellsift({"--exact", book.path(), "Caf\xC3\xA9"});
  EXPECT_EQ(latin.status, 2);
  EXPECT_EQ(latin.err,
            "cellsift: the sheet name 'Caf\xC3\xA9' cannot be written in the workbook's code page "
            "(CP1251), so no sheet of " +
                book.path() + " has it\n");
  // The plug-in's message shows the name converted back.
  const auto missing = cellsift({"--exact", book.path(), "\xD0\xA0\xD0\xB0"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(
      missing.err,
      "Error (Corvane:gridfetch:FormatError): Requested sheet: '\xD0\xA0\xD0\xB0' not found.\n"
      "cellsift: note: " +
          book.path() +
          " has no sheet '\xD0\xA0\xD0\xB0'; its 2 sheets are 'Caf\xD0\xB9', '\xD0\xA0\xD0\xB0\xD0\xB1'\n");
}

// The three sheets differ in cells and in size, so reading a neighbour by mistake cannot give
// equal output. Indexes count from 1, hence i + 1.
TEST(ChoosingASheet, SheetIndexReadsTheSameSheetAsItsName) {
  const std::vector<biffbuild::SheetPlan> sheets = {
      {"One", biffbuild::numberRecord(0, 0, 1) + biffbuild::labelRecord(1, 0, "first")},
      {"Two", biffbuild::numberRecord(0, 1, 2)},
      {"Three", biffbuild::labelRecord(2, 2, "third")}};
  TempFile book(biff5Book(sheets));
  for (size_t i = 0; i < sheets.size(); ++i) {
    SCOPED_TRACE(sheets[i].name);
    const auto byIndex = cellsift({"--exact", "--sheet-index", std::to_string(i + 1), book.path()});
    const auto byName = cellsift({"--exact", "--sheet", sheets[i].name, book.path()});
    const auto positional = cellsift({"--exact", book.path(), sheets[i].name});
    EXPECT_EQ(byIndex.status, 0) << byIndex.err;
    // Guards the comparisons after it: two runs that both printed nothing would otherwise count as
    // equal.
    EXPECT_FALSE(byIndex.out.empty());
    EXPECT_EQ(byIndex.out, byName.out);
    EXPECT_EQ(byIndex.out, positional.out);
    EXPECT_EQ(cellsift({"--call", "--sheet-index", std::to_string(i + 1), book.path()}).out,
              cellsift({"--call", book.path(), sheets[i].name}).out);
  }
  // One past the last of three sheets. The range check is reported as a wrong request, status 2,
  // with the number of sheets in the message.
  const auto past = cellsift({"--exact", "--sheet-index", "4", book.path()});
  EXPECT_EQ(past.status, 2);
  EXPECT_EQ(past.err, "cellsift: " + book.path() + " has 3 sheets; --sheet-index 4 is out of range\n");
}

// Under --exact an index is turned into a name before the plug-in is asked. Index 1 becomes "Dup",
// and the plug-in's last sheet of that name is the third, so the output is 3 and not 1; the run
// still succeeds, with a warning.
TEST(ChoosingASheet, SheetIndexOfASharedNameWarnsThatTheLastIsRead) {
  TempFile book(biff5Book({{"Dup", biffbuild::numberRecord(0, 0, 1)},
                           {"Other", biffbuild::numberRecord(0, 0, 2)},
                           {"Dup", biffbuild::numberRecord(0, 0, 3)}}));
  const auto run = cellsift({"--exact", "--sheet-index", "1", book.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "3\n");
  EXPECT_EQ(run.err,
            "cellsift: warning: sheets 1 and 3 share the name 'Dup'; the plug-in reads the last sheet of "
            "that name\n");
}

// The names hold a space and a comma on purpose: the list prints them bare, one a line, without
// CSV quoting, even under --format table.
TEST(ChoosingASheet, NoSheetReadsTheFirstSheetAndNamesGivesTheList) {
  TempFile book(
      biff5Book({{"A b", biffbuild::numberRecord(0, 0, 7)}, {"c,d", biffbuild::numberRecord(0, 0, 9)}}));
  // Without a sheet, the first sheet is read, as by --sheet-index 1, in both readings.
  for (const std::vector<std::string>& reading : {std::vector<std::string>{}, {"--exact"}}) {
    auto args = reading;
    args.push_back(book.path());
    const auto run = cellsift(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "7\n");
  }
  EXPECT_EQ(cellsift({"--json", book.path()}).out,
            "{\"file\": \"" + book.path() +
                "\", \"sheet\": \"A b\", \"rows\": 1, \"cols\": 1, \"cells\": [[7]]}\n");
  // --call keeps the plug-in's call without a sheet: the sheet list.
  EXPECT_NE(cellsift({"--call", book.path()}).out.find("\"data\": [\"A b\", \"c,d\"]"), std::string::npos);
  EXPECT_EQ(cellsift({"--names", book.path()}).out, "A b\nc,d\n");
  EXPECT_EQ(cellsift({"--exact", "--names", book.path()}).out, "A b\nc,d\n");
  EXPECT_EQ(cellsift({"--names", "--format", "table", book.path()}).out, "A b\nc,d\n");
  // The names are texts, and with one output there are none to print, so the list comes out empty.
  EXPECT_EQ(cellsift({"--names", "--outputs", "1", book.path()}).out, "");
}

// A name that matches nothing is an error in a workbook, but here there is no name to match: the
// one sheet is read and a note says that the argument had no effect. An index is still checked: 1
// is accepted, 2 fails with status 2.
TEST(ChoosingASheet, ASingleSheetStreamIgnoresSheetNames) {
  TempFile sheet(biff4Sheet(biffbuild::numberRecord(0, 0, 8) + biffbuild::labelRecord(0, 1, "x")));
  const auto plain = cellsift({"--exact", sheet.path()});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out, "8,x\n");
  const auto named = cellsift({"--exact", sheet.path(), "Whatever"});
  EXPECT_EQ(named.out, "8,x\n");
  EXPECT_EQ(named.err, "cellsift: note: " + sheet.path() +
                           " is a single-sheet BIFF4 stream; the sheet name is not used\n");
  EXPECT_EQ(cellsift({"--exact", "--quiet", sheet.path(), "Whatever"}).err, "");
  EXPECT_EQ(cellsift({"--exact", "--sheet-index", "1", sheet.path()}).out, "8,x\n");
  const auto second = cellsift({"--exact", "--sheet-index", "2", sheet.path()});
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(second.err, "cellsift: " + sheet.path() +
                            " is a single-sheet BIFF4 stream; --sheet-index 2 is past its one sheet\n");
}

TEST(ChoosingASheet, TheNamesOfASingleSheetStreamAreItsSheetNamedAfterTheFile) {
  // --all-sheets names the one sheet after the file; --names lists it so.
  TempFile sheet(biff4Sheet(biffbuild::numberRecord(0, 0, 8)));
  TempFile other(biff4Sheet(biffbuild::numberRecord(0, 0, 9)), "other.xls");
  // The option --dates=iso stands for the complete reading here, as it does not ask for --exact;
  // both readings must give the same names.
  for (const char* reading : {"--dates=iso", "--exact"}) {
    const auto names = cellsift({reading, "--names", sheet.path()});
    EXPECT_EQ(names.status, 0);
    EXPECT_EQ(names.out, "book\n") << reading;
    EXPECT_EQ(names.err, "") << reading;
    const auto all = cellsift({reading, "--all-sheets", sheet.path()});
    EXPECT_EQ(all.out, "==> book <==\n8\n") << reading;
    // With more than one file the header carries the path and the sheet name moves to the line
    // below it; with one file --names prints no header.
    const auto both = cellsift({reading, "--names", sheet.path(), other.path()});
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out, "==> " + sheet.path() + " <==\nbook\n==> " + other.path() + " <==\nother\n")
        << reading;
    EXPECT_EQ(both.err, "") << reading;
  }
  EXPECT_EQ(cellsift({"--names", "--json", sheet.path()}).out,
            "{\"file\": \"" + sheet.path() + "\", \"sheets\": [\"book\"]}\n");
}

// What `command` prints when its standard output is a terminal (script(1)
// gives it one), each line without its CR.
std::string onATerminal(const std::string& command) {
  // The command is placed between single quotes for the shell, so it must not contain one itself.
  // Input comes from /dev/null and script's own messages are thrown away, which leaves the
  // command's terminal output in the pipe.
  FILE* pipe = popen(("script -qec '" + command + "' /dev/null </dev/null 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return "(no script)";
  std::string out;
  char buf[4096];
  // Appending by count keeps NUL bytes and needs no terminator in `buf`; a count of 0 ends the
  // loop.
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  // The exit status is not kept, so callers can judge the command by its text alone.
  pclose(pipe);
  // A terminal sends each line feed as CR LF. Taking out every CR cannot hide an unescaped one
  // from a sheet name, because the expected text has a visible \r in that place and the comparison
  // would fail.
  out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
  return out;
}

// The names mix an escape sequence, a bell, a CR and a line feed. ESC and BEL must show as \x and
// two hex digits, CR and LF in the short forms \r and \n, so that each name takes one line.
TEST(ChoosingASheet, ControlCharactersOfSheetNamesAreEscapedOnTheTerminal) {
  const std::string esc = "a\x1B[31mb";
  const std::string bel = "c\x07\rd\ne";
  TempFile book(
      biff5Book({{esc, biffbuild::numberRecord(0, 0, 1)}, {bel, biffbuild::numberRecord(0, 0, 2)}}));
  const std::string shown = "a\\x1B[31mb\nc\\x07\\rd\\ne\n";
  for (const char* reading : {"--dates=iso", "--exact"}) {
    // Into a file or a pipe the names are data, as they stand; on a terminal escaped.
    EXPECT_EQ(cellsift({reading, "--names", book.path()}).out, esc + "\n" + bel + "\n") << reading;
    // The path is pasted into a shell command without quotes, so it must hold no spaces or shell
    // characters.
    EXPECT_EQ(onATerminal(std::string(CELLSIFT_COMMAND) + " " + reading + " --names " + book.path()), shown)
        << reading;
    EXPECT_EQ(onATerminal(std::string(CELLSIFT_COMMAND) + " " + reading + " --names " + book.path() + " " +
                          book.path()),
              "==> " + book.path() + " <==\n" + shown + "==> " + book.path() + " <==\n" + shown)
        << reading;
    // The header lines, and the messages, are escaped wherever they go.
    const auto all = cellsift({reading, "--all-sheets", book.path()});
    // This output is a pipe, yet the names are escaped: a line feed in a name would otherwise
    // split the header line in two.
    EXPECT_EQ(all.out, "==> a\\x1B[31mb <==\n1\n==> c\\x07\\rd\\ne <==\n2\n") << reading;
    const auto missing = cellsift({reading, book.path(), "x\x1B"});
    const std::string error =
        std::string(reading) == "--exact"
            ? "Error (Corvane:gridfetch:FormatError): Requested sheet: 'x\\x1B' not found.\n"
              "cellsift: note: "
            : "cellsift: ";
    // Both readings end in the same sentence. Under --exact it follows the plug-in's error as a
    // note; in the complete reading it is cellsift's own message.
    EXPECT_EQ(missing.err, error + book.path() +
                               " has no sheet 'x\\x1B'; its 2 sheets are 'a\\x1B[31mb', "
                               "'c\\x07\\rd\\ne'\n")
        << reading;
  }
}

// A label of 256 characters comes back one shorter under --exact, with a message. The quiet run
// must give the same 255 characters: -q silences the message and does not change the cells.
TEST(Console, NotesGoToStandardErrorUnlessQuiet) {
  TempFile book(biff5Book({{"L", biffbuild::labelRecord(0, 0, std::string(256, 'z'))}}));
  const auto run = cellsift({"--exact", book.path(), "L"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(255, 'z') + "\n");
  EXPECT_EQ(run.err, "Truncating long label.\n");
  const auto quiet = cellsift({"--exact", "-q", book.path(), "L"});
  EXPECT_EQ(quiet.out, run.out);
  EXPECT_EQ(quiet.err, "");
}

// The figures can be checked by hand: 0.5 x 12 = 6, 0.25 x 30 = 7.5, 4.75 x 2 = 9.5, and the three
// add up to 23.
TEST(Sample, TheBundledWorkbookComesOutAsCsv) {
  const std::string sample = std::string(CELLSIFT_SAMPLES_DIR) + "/sample.xls";
  EXPECT_EQ(cellsift({"--exact", "--names", sample}).out, "Fruit\nNotes\nMeasurements\n");
  const auto fruit = cellsift({"--exact", "--sheet-index", "1", sample});
  EXPECT_EQ(fruit.status, 0) << fruit.err;
  // The Total column holds formulas with the results LibreOffice stored.
  EXPECT_EQ(fruit.out,
            "Item,Price,Qty,Total\nApple,0.5,12,6\nBanana,0.25,30,7.5\nCherry,4.75,2,9.5\nSum,,,23\n");
  EXPECT_EQ(cellsift({"--exact", sample, "Notes"}).out,
            "Note,Mark\nplain text,1\n\"a comma, inside\",2\n\"a \"\"quoted\"\" word\",3\n\"two\nlines\",4\n"
            "Caf\xC3\xA9 cr\xC3\xA8me,5\n");
  // Column B is empty throughout but keeps its comma, as column C has cells. The numbers cover the
  // forms of output: 1000000000000000 is written in full, while 2.5e-9 takes an exponent.
  EXPECT_EQ(cellsift({"--exact", sample, "Measurements"}).out,
            "Value,,Sparse\n0,,\n-1,,42\n3.141592653589793,,\n0.1,,\n1000000000000000,,\n2.5e-9,,\n-273.15,,"
            "\n65536,,\n");
}

}  // namespace
