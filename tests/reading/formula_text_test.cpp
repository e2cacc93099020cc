// The formula decompiler: token streams, as BIFF8 and BIFF5 store them, and the
// text they give; tokens that cannot be read give the text so far and a note.
#include "reading/formula_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using cellsift::reading::decompileFormula;
using cellsift::reading::FormulaNames;
using Bytes = std::vector<uint8_t>;

// The left side is taken by value and grown, so a chain of pluses builds a token stream in the
// order it is written and leaves its operands alone.
Bytes operator+(Bytes a, const Bytes& b) {
  for (const uint8_t byte : b) a.push_back(byte);
  return a;
}
// The low byte goes first, as BIFF stores it: 0xC0FE becomes FE C0.
Bytes u16(uint16_t v) { return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)}; }
// All nine bytes start as the token's id, then the double overwrites the last eight in the host's
// byte order, which has to be little-endian to match the file's.
Bytes num(double v) {
  Bytes out(9, 0x1F);
  std::memcpy(out.data() + 1, &v, 8);
  return out;
}
// BIFF8 tRef: row, then the column with bit 15 (row relative) and bit 14 (column relative).
Bytes ref(uint16_t row, uint16_t col, bool rowRel = true, bool colRel = true, uint8_t id = 0x24) {
  // A1 with both parts relative is 24 00 00 00 C0. With neither flag the same cell reads $A$1.
  return Bytes{id} + u16(row) +
         u16(static_cast<uint16_t>(col | (rowRel ? 0x8000 : 0) | (colRel ? 0x4000 : 0)));
}
// Both rows come before both columns, and rel sets the flags of both corners alike, so mixed areas
// cannot be built with it.
Bytes area(uint16_t r1, uint16_t r2, uint16_t c1, uint16_t c2, bool rel = true, uint8_t id = 0x25) {
  const uint16_t flags = rel ? 0xC000 : 0;
  return Bytes{id} + u16(r1) + u16(r2) + u16(static_cast<uint16_t>(c1 | flags)) +
         u16(static_cast<uint16_t>(c2 | flags));
}
Bytes func(uint16_t index) { return Bytes{0x41} + u16(index); }
Bytes funcVar(uint8_t count, uint16_t index) { return Bytes{0x42, count} + u16(index); }
// The length is one byte, so a text may have at most 255 characters. The zero after it says that
// each character is stored in one byte.
Bytes str(const std::string& s) {
  Bytes out{0x17, static_cast<uint8_t>(s.size()), 0x00};
  for (const char c : s) out.push_back(static_cast<uint8_t>(c));
  return out;
}
// The spaces go before whatever token comes next: one ahead of B1 and two ahead of the plus give
// "A1  + B1".
Bytes space(uint8_t where, uint8_t count) { return Bytes{0x19, 0x40, where, count}; }

// An extern sheet is a book, a first and a last sheet, both counted from 0: entry 0 is Sheet2,
// entry 2 spans Sheet1 to Sheet2, and -1 in entry 4 marks a deleted sheet. Entry 3 leads to the
// add-in book. Names are counted from 1, so name 1 there is _xlfn.IFERROR. Changing the order here
// changes the text that the cases below expect.
FormulaNames names() {
  FormulaNames n;
  n.sheets = {"Sheet1", "Sheet2", "My sheet"};
  FormulaNames::Book self;
  self.self = true;
  FormulaNames::Book addIn;
  addIn.addIn = true;
  addIn.names = {"_xlfn.IFERROR", "MYFUNC"};
  n.books = {self, addIn};
  n.externSheets = {{0, 1, 1}, {0, 2, 2}, {0, 0, 1}, {1, -2, -2}, {0, -1, -1}};
  n.definedNames = {"Table"};
  return n;
}

// The extra bytes are the data stored after the tokens, which a constant array needs. The relative
// flag makes 0x2C references offsets from the formula's cell.
struct Case {
  const char* what;
  Bytes tokens;
  std::string text;
  Bytes extra = {};
  bool relative = false;
};

TEST(FormulaText, GivesEachTokenInA1Form) {
  // In the last case the cell is C5, row 4 and column 2 from 0. Row 0xFFFF is -1 and column byte
  // 0xFE is -2, which gives row 3, column 0: A4. The second reference adds 0 and 1, which gives
  // D5.
  const Case cases[] = {
      {"SUM of an area, times a number",
       area(0, 2, 0, 1) + Bytes{0x19, 0x10, 0, 0} + Bytes{0x1E, 2, 0} + Bytes{0x05}, "SUM(A1:B3)*2"},
      {"parentheses kept", ref(0, 0) + ref(0, 1) + Bytes{0x03, 0x15} + ref(0, 2) + Bytes{0x05}, "(A1+B1)*C1"},
      {"parentheses put where the tokens need them",
       ref(0, 0) + ref(0, 1) + Bytes{0x03} + ref(0, 2) + Bytes{0x05}, "(A1+B1)*C1"},
      {"left to right needs none", ref(0, 0) + ref(0, 1) + Bytes{0x04} + ref(0, 2) + Bytes{0x04}, "A1-B1-C1"},
      {"the right side of a minus does", ref(0, 0) + ref(0, 1) + ref(0, 2) + Bytes{0x04} + Bytes{0x04},
       "A1-(B1-C1)"},
      {"a sign binds tighter than a power", ref(0, 0) + Bytes{0x13} + Bytes{0x1E, 2, 0} + Bytes{0x07},
       "-A1^2"},
      {"percent and concatenation", Bytes{0x1E, 5, 0, 0x14} + str("a\"b") + Bytes{0x08}, "5%&\"a\"\"b\""},
      {"absolute and mixed references", ref(3, 1, false, false) + ref(3, 1, false, true) + Bytes{0x0B},
       "$B$4=B$4"},
      {"IF with its jumps, a 3D reference, texts",
       Bytes{0x3A} + u16(0) + u16(3) + u16(0x0001) + Bytes{0x1E, 0, 0, 0x0D} + Bytes{0x19, 0x02, 5, 0} +
           str("yes") + Bytes{0x19, 0x08, 3, 0} + str("no") + Bytes{0x19, 0x08, 3, 0} + funcVar(3, 1),
       "IF(Sheet2!$B$4>0,\"yes\",\"no\")"},
      {"a quoted sheet name", Bytes{0x3A} + u16(1) + u16(0) + u16(0xC000), "'My sheet'!A1"},
      {"a span of sheets", Bytes{0x3B} + u16(2) + u16(0) + u16(1) + u16(0xC000) + u16(0xC000),
       "Sheet1:Sheet2!A1:A2"},
      {"a deleted sheet", Bytes{0x3C} + u16(4) + u16(0) + u16(0), "#REF!#REF!"},
      {"VLOOKUP with a name and FALSE",
       ref(1, 0) + Bytes{0x43} + u16(1) + u16(0) + Bytes{0x1E, 3, 0, 0x1D, 0} + funcVar(4, 102),
       "VLOOKUP(A2,Table,3,FALSE)"},
      {"an add-in function by its name, the _xlfn. prefix left out",
       Bytes{0x39} + u16(3) + u16(1) + u16(0) + ref(0, 0) + Bytes{0x1E, 0, 0} + funcVar(3, 255),
       "IFERROR(A1,0)"},
      {"fixed arguments", ref(0, 0) + Bytes{0x1E, 2, 0} + func(27), "ROUND(A1,2)"},
      {"CHOOSE's jump table passed over",
       Bytes{0x1E, 1, 0} + Bytes{0x19, 0x04, 2, 0} + u16(6) + u16(10) + u16(14) + str("a") +
           Bytes{0x19, 0x08, 3, 0} + str("b") + Bytes{0x19, 0x08, 3, 0} + funcVar(3, 100),
       "CHOOSE(1,\"a\",\"b\")"},
      {"spaces kept", ref(0, 0) + space(0, 1) + ref(0, 1) + space(0, 2) + Bytes{0x03}, "A1  + B1"},
      {"errors, a missing argument", Bytes{0x1C, 0x07, 0x16} + funcVar(2, 4), "SUM(#DIV/0!,)"},
      {"a number", num(0.1) + num(1e20) + Bytes{0x03}, "0.1+1E+20"},
      {"whole columns and rows", area(0, 0xFFFF, 0, 0) + area(1, 1, 0, 0xFF, false) + Bytes{0x0F},
       "A:A $2:$2"},
      {"a constant array", Bytes{0x60, 0, 0, 0, 0, 0, 0, 0} + funcVar(1, 4), "SUM({1,\"x\";TRUE,#N/A})"},
      {"a shared formula's relative references, at C5",
       Bytes{0x2C} + u16(0xFFFF) + u16(0xC0FE) + Bytes{0x2C} + u16(0) + u16(0xC000 | 1) + Bytes{0x03},
       "A4+D5",
       {},
       true},
  };
  for (const Case& c : cases) {
    Bytes extra = c.extra;
    // The array's data is matched to its case by the name, so renaming that row would leave it
    // without its values.
    if (std::string(c.what) == "a constant array") {
      // The counts are stored less one, columns in a byte and rows in two. The values follow row
      // by row: 1 and "x", then TRUE and 0x2A, which is #N/A. Values other than texts fill nine
      // bytes, type included.
      extra = Bytes{1} + u16(1);  // 2 columns, 2 rows
      Bytes one(9, 0x01);
      const double v = 1;
      std::memcpy(one.data() + 1, &v, 8);
      extra = extra + one + Bytes{0x02} + u16(1) + Bytes{0x00, 'x'} + Bytes{0x04, 1, 0, 0, 0, 0, 0, 0, 0} +
              Bytes{0x10, 0x2A, 0, 0, 0, 0, 0, 0, 0};
    }
    // Every case is placed at C5, though only the shared formula's text depends on it.
    const auto d = decompileFormula(c.tokens, extra, names(), 4, 2, c.relative);
    EXPECT_TRUE(d.whole) << c.what << ": " << d.note;
    EXPECT_EQ(d.text, c.text) << c.what;
  }
}

TEST(FormulaText, StopsAtWhatItCannotReadAndSaysWhy) {
  // The text expected is what stood before the token that failed. SUM, index 4, takes any number
  // of arguments, so a token without a count does not say how many operands are its own. The table
  // has five extern sheets, so index 9 is past its end, and with nothing before it the text is
  // empty.
  const Case cases[] = {
      {"an unknown token after a reference", ref(0, 0) + Bytes{0x18, 0x00}, "A1"},
      {"a function that has no name", ref(0, 0) + func(202), "A1"},
      {"a function whose count of arguments is given by its token alone", ref(0, 0) + func(4), "A1"},
      {"a 3D reference past the table", Bytes{0x3A} + u16(9) + u16(0) + u16(0), ""},
      {"a reference cut short", ref(0, 0) + Bytes{0x24, 0x01}, "A1"},
      {"an operator without its operands", ref(0, 0) + Bytes{0x03}, "A1"},
  };
  for (const Case& c : cases) {
    const auto d = decompileFormula(c.tokens, {}, names(), 0, 0);
    EXPECT_FALSE(d.whole) << c.what << " gave " << d.text;
    EXPECT_EQ(d.text, c.text) << c.what;
    EXPECT_FALSE(d.note.empty()) << c.what;
  }
}

TEST(FormulaText, ReadsBiff5Layouts) {
  FormulaNames n = names();
  // Version 7 selects the BIFF5 layouts. The flags sit in the row there, so 0xC002 with column 1
  // is B3. In the 3D reference 0xFFFF means this workbook, and after eight unused bytes the sheets
  // are given directly: 1 is Sheet2, without the extern sheet table. A row without flags makes it
  // $A$1.
  n.biffVersion = 7;
  // BIFF5 tRef: the row with the flags, a one-byte column; a 3D reference of this workbook's sheets.
  const Bytes tokens = Bytes{0x24} + u16(0xC000 | 2) + Bytes{1} + Bytes{0x3A} + u16(0xFFFF) + Bytes(8, 0) +
                       u16(1) + u16(1) + u16(0x0000) + Bytes{0} + Bytes{0x03};
  const auto d = decompileFormula(tokens, {}, n, 0, 0);
  EXPECT_TRUE(d.whole) << d.note;
  EXPECT_EQ(d.text, "B3+Sheet2!$A$1");
}

}  // namespace
