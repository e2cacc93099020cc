// What a sheet holds beyond its values, as the command writes it: --json
// --details, --formulas in CSV, TSV and the table, and --names marking the
// sheets that are not visible, on a hand-built workbook.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "command_runner.h"
#include "support/stream_builder.h"

namespace {

using biffbuild::Body;
using biffbuild::StreamBuilder;
using clitest::cellsift;
using clitest::TempFile;

// FORMULA (BIFF8) at (row, col): its XF 15, `result`, no flags, its tokens.
std::string formula(uint16_t row, uint16_t col, double result, const std::string& tokens) {
  // The token length is taken from `tokens`, so callers pass the bare token bytes. `result` is
  // stored as the cached value and nothing here computes it, so a caller must pass the number its
  // tokens would give, or the value tests and the --formulas tests would disagree about the same
  // cell.
  return StreamBuilder()
      .record(0x0006, Body()
                          .u16(row)
                          .u16(col)
                          .u16(15)
                          .f64(result)
                          .u16(0)
                          .u32(0)
                          .u16(static_cast<uint16_t>(tokens.size()))
                          .bytes(tokens)
                          .str())
      .bytes();
}

// "Shown": A1 3, B1 =A1*2, C1 =SUM(A1:B1)/2, A3:B4 merged, row 6 and column D
// hidden; "Kept", hidden, and "Locked", very hidden, a number each.
std::string detailsBook() {
  StreamBuilder s;
  // The sheet substreams below must follow in the order of these entries: Shown, Kept, Locked. The
  // second argument of boundSheetInState is the state that comes back as "hidden" for 1 and "very
  // hidden" for 2.
  s.bof().boundSheet("Shown").boundSheetInState("Kept", 1).boundSheetInState("Locked", 2).eof();
  s.sheet().number(0, 0, 3);
  // Tokens in postfix order: 0x44 is a reference to row 0, column 0 (0xC000 sets both relative
  // bits, so no dollar signs are written), 0x1E the integer 2, 0x05 multiply. That reads =A1*2,
  // and 3 * 2 is the cached 6.
  s.raw(formula(0, 1, 6, Body().u8(0x44).u16(0).u16(0xC000).u8(0x1E).u16(2).u8(0x05).str()));
  // 0x25 is the area of row 0 from column 0 to column 1, 0x42 calls function 4 (SUM) with 1
  // argument, 0x1E is the integer 2 and 0x06 divides. The cached value is (3 + 6) / 2 = 4.5.
  s.raw(formula(0, 2, 4.5,
                Body()
                    .u8(0x25)
                    .u16(0)
                    .u16(0)
                    .u16(0xC000)
                    .u16(0xC001)
                    .u8(0x42)
                    .u8(1)
                    .u16(4)
                    .u8(0x1E)
                    .u16(2)
                    .u8(0x06)
                    .str()));
  // A ROW record counts rows from 0, so row 5 is reported as 6. The bit 0x0020 in its options is
  // what hides it.
  s.record(0x0208, Body().u16(5).u16(0).u16(1).u16(0).u16(0).u16(0).u16(0x0020).u16(15).str());
  // A COLINFO record for columns 3 to 3, which is D alone; bit 0x0001 of its options hides the
  // column.
  s.record(0x007D, Body().u16(3).u16(3).u16(0).u16(15).u16(0x0001).u16(0).str());
  // One merged range, written first row, last row, first column, last column: 2, 3, 0, 1 is A3:B4.
  s.record(0x00E5, Body().u16(1).u16(2).u16(3).u16(0).u16(1).str());
  s.eof();
  // Neither of the last two sheets holds a formula, which lets a test check that the "formulas"
  // key is left out for them.
  s.sheet().number(0, 0, 1).eof();
  s.sheet().number(0, 0, 2).eof();
  return s.bytes();
}

TEST(Details, JsonGivesTheSheetsDetailsAndLeavesOutWhatItDoesNotHold) {
  TempFile book(detailsBook());
  const auto shown = cellsift({"--json", "--details", "--sheet", "Shown", book.path()});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("\"formulas\": {\"B1\": \"=A1*2\", \"C1\": \"=SUM(A1:B1)/2\"}"), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("\"merged\": [\"A3:B4\"]"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\"hidden_rows\": [6]"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("\"hidden_cols\": [\"D\"]"), std::string::npos) << shown.out;
  // A detail the sheet does not hold must have no key at all, not an empty list or object.
  for (const char* absent : {"\"notes\"", "\"links\"", "\"formula_notes\""})
    EXPECT_EQ(shown.out.find(absent), std::string::npos) << absent << " in " << shown.out;
  // --sheet-index counts from 1 and counts hidden sheets too, so 2 reaches "Kept".
  const auto kept = cellsift({"--json", "--details", "--sheet-index", "2", book.path()});
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_NE(kept.out.find("\"state\": \"hidden\""), std::string::npos) << kept.out;
  EXPECT_EQ(kept.out.find("\"formulas\""), std::string::npos) << kept.out;
  // Without --details the sheet's object is as before.
  const auto plain = cellsift({"--json", "--sheet", "Shown", book.path()});
  EXPECT_EQ(plain.out.find("\"merged\""), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("\"formulas\""), std::string::npos) << plain.out;
}

TEST(Details, FormulasTakeTheirValuesPlaceInEveryTextForm) {
  TempFile book(detailsBook());
  // The hidden row, the hidden column and the merged range carry no cell values, so they do not
  // widen the grid beyond A1:C1.
  EXPECT_EQ(cellsift({book.path()}).out, "3,6,4.5\n");
  EXPECT_EQ(cellsift({"--formulas", book.path()}).out, "3,=A1*2,=SUM(A1:B1)/2\n");
  EXPECT_EQ(cellsift({"--formulas", "--format", "tsv", book.path()}).out, "3\t=A1*2\t=SUM(A1:B1)/2\n");
  const auto table = cellsift({"--formulas", "--format", "table", book.path()});
  EXPECT_NE(table.out.find("=SUM(A1:B1)/2"), std::string::npos) << table.out;
  // 4.5 is the cached value of C1; finding it would mean that the value was written beside its
  // formula.
  EXPECT_EQ(table.out.find("4.5"), std::string::npos) << table.out;
}

// With --shown too, a formula's cell still gives its text; the other cells are
// shown (General: at most 11 characters).
TEST(Details, FormulasWinOverTheShownValueAtTheirCells) {
  StreamBuilder s;
  s.bof().boundSheet("S").eof();
  s.sheet().number(0, 0, 1.0 / 3);
  // The same tokens as B1 of detailsBook, =A1*2, with the cached value 2/3. The shown form of it
  // would be 0.666666667, which is "0." and nine digits, 11 characters in all.
  s.raw(formula(0, 1, 2.0 / 3, Body().u8(0x44).u16(0).u16(0xC000).u8(0x1E).u16(2).u8(0x05).str()));
  s.eof();
  TempFile book(s.bytes());
  EXPECT_EQ(cellsift({"--shown", book.path()}).out, "0.333333333,0.666666667\n");
  EXPECT_EQ(cellsift({"--formulas", "--shown", book.path()}).out, "0.333333333,=A1*2\n");
  EXPECT_EQ(cellsift({"--formulas", "--shown", "--format", "tsv", book.path()}).out, "0.333333333\t=A1*2\n");
  const auto table = cellsift({"--formulas", "--shown", "--format", "table", book.path()});
  EXPECT_NE(table.out.find("0.333333333  =A1*2"), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find("0.666"), std::string::npos) << table.out;
}

TEST(Details, NamesMarkTheSheetsThatAreNotVisibleInJsonAndTheTable) {
  TempFile book(detailsBook());
  EXPECT_EQ(cellsift({"--names", book.path()}).out, "Shown\nKept\nLocked\n");  // CSV: the names alone
  EXPECT_EQ(cellsift({"--json", "--names", book.path()}).out,
            "{\"file\": \"" + book.path() +
                "\", \"sheets\": [\"Shown\", \"Kept\", \"Locked\"], \"states\": [\"visible\", \"hidden\", "
                "\"very hidden\"]}\n");
  EXPECT_EQ(cellsift({"--names", "--format", "table", book.path()}).out,
            "Shown\nKept  (hidden)\nLocked  (very hidden)\n");
  // Several files: each file's list marked alike.
  const auto many = cellsift({"--names", "--format", "table", book.path(), book.path()});
  // The same file given twice is listed twice, each list under its own heading, with no merging of
  // equal paths.
  EXPECT_EQ(many.out, "==> " + book.path() + " <==\nShown\nKept  (hidden)\nLocked  (very hidden)\n==> " +
                          book.path() + " <==\nShown\nKept  (hidden)\nLocked  (very hidden)\n");
}

TEST(Details, TheOptionsAreRefusedWhereTheyCannotServe) {
  TempFile book(detailsBook());
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  // Each pair is a command line and a part of the message it must give. --details and --formulas
  // with --call are refused for the reading, the others for the output form.
  const Case cases[] = {
      {{"--details", book.path()}, "--details goes with --json"},
      {{"--details", "--call", book.path()}, "--details goes with the complete reading"},
      {{"--formulas", "--json", book.path()}, "--formulas goes with CSV, TSV or the table"},
      {{"--formulas", "--summary", book.path()}, "--formulas goes with CSV, TSV or the table"},
      {{"--formulas", "--call", book.path()}, "--formulas goes with the complete reading"},
  };
  for (const Case& c : cases) {
    const auto run = cellsift(c.args);
    // Exit status 2 is a refused command line, and standard output must stay empty, so no part of
    // the sheet is written before the refusal.
    EXPECT_EQ(run.status, 2) << c.said;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

}  // namespace
