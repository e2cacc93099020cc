// What the command says beyond the plug-in's notes: what of a sheet comes back
// empty and why, what a refusal means, and the plug-in's repeated notes shown
// once with their count. The findings come from the command's own walk of the
// stream, so these tests look at standard error, not at the plug-in's cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "command_runner.h"
#include "ole2_writer.h"
#include "support/stream_builder.h"

namespace {

using biffbuild::Body;
using biffbuild::StreamBuilder;
using clitest::cellsift;
using clitest::TempFile;

// What a record of ID 0 means depends on where it stands: in a BIFF8 sheet it ends the plug-in's
// reading early, in the globals the plug-in refuses the file, and in BIFF2 it is the DIMENSIONS
// record.
constexpr uint16_t kZeroId = 0x0000;
constexpr uint16_t kSst = 0x00FC;
constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kLabel = 0x0204;
constexpr uint16_t kNumber = 0x0203;
// 4 bytes of header and 16 of body. The offsets and cuts worked out below rest on this size.
constexpr uint16_t kBofSize = 20;  // a BOF record as the stream builder writes it
// What comes before the plug-in's own message on standard error; the refusal tests append the
// message to it.
constexpr const char* kFormatError = "Error (Corvane:gridfetch:FormatError): ";

// A BIFF8 workbook of one sheet named S: `globals` between the globals' BOF and
// the BOUNDSHEET, `cells` between the sheet's BOF and EOF. `cellsAt` is the
// stream offset of the first byte of `cells`.
struct Book {
  std::string bytes;
  size_t cellsAt = 0;
};
Book biff8Book(const std::string& cells, const std::string& globals = "") {
  StreamBuilder s;
  s.bof();
  s.raw(globals);
  s.boundSheet("S");
  s.eof();
  s.sheet();
  // Taken after the sheet's BOF and before its cells, so it stays right whatever the length of
  // `globals`. A test adds the sizes of the records before a given one to get that record's offset
  // in the stream.
  const size_t at = s.size();
  s.raw(cells);
  s.eof();
  return {s.bytes(), at};
}

// An SST record of strings as they are stored (biffbuild::sstString and the like).
std::string sstRecord(const std::vector<std::string>& stored) {
  Body b;
  // An SST starts with two counts, the references to strings in the workbook and the distinct
  // strings. Both are set to the number of strings here, whatever the cells really refer to.
  b.u32(static_cast<uint32_t>(stored.size())).u32(static_cast<uint32_t>(stored.size()));
  for (const auto& s : stored) b.bytes(s);
  return StreamBuilder().record(kSst, b.str()).bytes();
}

// With the default body the record is a bare header of 4 bytes, which is how the tests write EOF
// and most records of ID 0.
std::string record(uint16_t id, const std::string& body = "") {
  return StreamBuilder().record(id, body).bytes();
}

// `xf` is the position of an XF record among those in the globals, counted from 0, so it means
// something only together with the `globals` a test passes to biff8Book.
std::string numberWithXf(uint16_t row, uint16_t col, uint16_t xf, double value) {
  return record(kNumber, Body().u16(row).u16(col).u16(xf).f64(value).str());
}

// A LABEL in the BIFF8 layout: character count, option byte, characters.
std::string biff8Label(uint16_t row, uint16_t col, std::string_view text, bool twoByte) {
  Body b;
  // The count is of characters, not bytes: "wide" in two-byte form has the count 4 and 8 bytes of
  // text. The option byte, 1 or 0, tells a reader which of the two forms follows.
  b.u16(row).u16(col).u16(15).u16(static_cast<uint16_t>(text.size())).u8(twoByte ? 1 : 0);
  for (const char c : text) {
    b.u8(static_cast<uint8_t>(c));
    // A zero high byte makes the character UTF-16, which holds for the ASCII texts passed here.
    if (twoByte) b.u8(0);
  }
  return record(kLabel, b.str());
}

std::string notePrefix() { return "cellsift: note: "; }

// The lines of standard error that are the command's notes.
std::vector<std::string> notes(const std::string& err) {
  std::vector<std::string> out;
  for (const auto& line : clitest::lines(err)) {
    // Lines the plug-in printed, and lines of the command that name a file or sheet, lack this
    // prefix and are dropped. A test that must pin those compares the whole of standard error
    // instead.
    if (line.rfind(notePrefix(), 0) == 0) out.push_back(line.substr(notePrefix().size()));
  }
  return out;
}

TEST(PluginNotes, ARepeatedNoteIsShownOnceWhereItFirstCameWithItsCount) {
  // The table's strings print, in order: Unicode, runs, Unicode, extended, Unicode, runs.
  const std::string table = sstRecord({biffbuild::sstStringTwoByte("a"), biffbuild::sstString("b", 2),
                                       biffbuild::sstStringTwoByte("c"), biffbuild::sstString("d", 0, 16),
                                       biffbuild::sstStringTwoByte("e"), biffbuild::sstString("f", 2)});
  // The second argument of sstString is its number of formatting runs and the third its bytes of
  // extended data. No cell refers to the table: the notes come from reading the strings, so a
  // single number is enough of a sheet.
  TempFile book(biff8Book(biffbuild::numberRecord(0, 0, 1), table).bytes);
  const auto run = cellsift({"--exact", book.path(), "S"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "1\n");
  // Unicode comes at strings 1, 3 and 5, runs at 2 and 6, extended data at 4. The lines keep the
  // order of first appearance, and a note that came once has no count.
  EXPECT_EQ(run.err,
            "Skipping Unicode formatted string. (3 times)\n"
            "Skipping 2 formatting runs. (2 times)\n"
            "Skipping 16 bytes of extended strings.\n");
  EXPECT_EQ(cellsift({"--exact", "--quiet", book.path(), "S"}).err, "");
  // The JSON form keeps the console as the plug-in printed it.
  const auto json = cellsift({"--call", book.path(), "S"});
  // The doubled backslashes are the JSON escape of a line end, so the repeated notes are found
  // here one by one, in printing order and without counts.
  EXPECT_NE(json.out.find("\"console\": \"Skipping Unicode formatted string.\\nSkipping 2 formatting runs.\\n"
                          "Skipping Unicode formatted string.\\nSkipping 16 bytes"),
            std::string::npos)
      << json.out;
  EXPECT_EQ(json.err, "");
}

TEST(PluginNotes, NotesThatDifferOnlyInTheirNumberAreOneLineWithTheirTotal) {
  // Extended strings of 16 and 22 bytes, formatting runs 2, 3 and 2: each kind
  // one line, where it first came, with the total of its numbers.
  const std::string table = sstRecord({biffbuild::sstString("a", 0, 16), biffbuild::sstString("b", 2),
                                       biffbuild::sstString("c", 0, 22), biffbuild::sstString("d", 3),
                                       biffbuild::sstString("e", 2)});
  TempFile book(biff8Book(biffbuild::numberRecord(0, 0, 1), table).bytes);
  const auto run = cellsift({"--exact", book.path(), "S"});
  EXPECT_EQ(run.status, 0);
  // 16 + 22 = 38 bytes and 2 + 3 + 2 = 7 runs. Where the numbers differ the line gives their total
  // and the number of notes; where they are equal, as in the test above, it keeps the number and
  // counts the times.
  EXPECT_EQ(run.err,
            "Skipping 38 bytes of extended strings. (the total of 2 notes)\n"
            "Skipping 7 formatting runs. (the total of 3 notes)\n");
}

TEST(PluginNotes, UnderAllSheetsTheWorkbooksNotesComeOnceAndEachSheetHasItsOwn) {
  // The plug-in reads the shared strings for every sheet, and prints their notes
  // each time; sheet B has a note of its own.
  std::vector<std::string> table;
  // Three two-byte strings, then extended data of 16, 16 and 22 bytes, 54 in all, then one string
  // with 2 formatting runs. The equal 16s are still added up, since the third number differs.
  for (const char* text : {"a", "b", "c"}) table.push_back(biffbuild::sstStringTwoByte(text));
  for (const char* text : {"d", "e"}) table.push_back(biffbuild::sstString(text, 0, 16));
  table.push_back(biffbuild::sstString("f", 0, 22));
  table.push_back(biffbuild::sstString("g", 2));
  StreamBuilder s;
  s.bof().raw(sstRecord(table)).boundSheet("A").boundSheet("B").eof();
  s.sheet().raw(biffbuild::numberRecord(0, 0, 1)).eof();
  // 256 characters are one more than the plug-in returns, so the text comes back as 255 and sheet
  // B alone gets the note on truncation.
  s.sheet().raw(biff8Label(0, 0, std::string(256, 'z'), false)).eof();
  TempFile book(s.bytes());
  const auto run = cellsift({"--exact", "--all-sheets", book.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "==> A <==\n1\n==> B <==\n" + std::string(255, 'z') + "\n");
  // The notes on the shared strings appear once under a heading for the workbook, and not again
  // under A or B. Sheet A has no note of its own and so gets no heading.
  EXPECT_EQ(run.err, "cellsift: " + book.path() +
                         ": notes on the workbook, for each of its sheets:\n"
                         "Skipping Unicode formatted string. (3 times)\n"
                         "Skipping 54 bytes of extended strings. (the total of 3 notes)\n"
                         "Skipping 2 formatting runs.\n"
                         "cellsift: " +
                         book.path() + ": sheet 'B' (2 of 2):\nTruncating long label.\n");
  EXPECT_EQ(cellsift({"--exact", "--all-sheets", "-q", book.path()}).err, "");
}

TEST(SheetFindings, APlainSheetGetsNone) {
  // The guard against false findings: a number and a one-byte shared string are both read by the
  // plug-in, so neither may be spoken of.
  TempFile book(biff8Book(biffbuild::numberRecord(0, 0, 1) + biffbuild::labelSstRecord(0, 1, 0),
                          sstRecord({biffbuild::sstString("one byte")}))
                    .bytes);
  const auto run = cellsift({book.path(), "S"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

struct FindingCase {
  const char* what;
  std::string cells;                  // the sheet's records
  std::string globals;                // records of the globals
  std::vector<std::string> expected;  // the command's notes; "@N" stands for the offset cellsAt + N
};

// Replaces each "@N" by cellsAt + N: with cellsAt 100, "@0, @42" becomes "100, 142". A case can
// thus give offsets within its own cells without knowing how long its globals are. An '@' must be
// followed by digits, as std::stoul throws without them.
std::string withOffsets(std::string line, size_t cellsAt) {
  // The search goes on from the place just replaced. The new text is digits alone, so the same
  // mark cannot be found twice and the loop ends.
  for (size_t at = line.find('@'); at != std::string::npos; at = line.find('@', at)) {
    size_t end = at + 1;
    while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
    const std::string offset = std::to_string(cellsAt + std::stoul(line.substr(at + 1, end - at - 1)));
    line.replace(at, end - at, offset);
  }
  return line;
}

TEST(SheetFindings, EachKindOfLossGetsOneLine) {
  // 4 bytes of header and 14 of body, which is why a chart right after it stands at "@18".
  const std::string number = biffbuild::numberRecord(0, 0, 1);  // 18 bytes
  // The last byte tells a truth value (0) from an error code (1), so this is TRUE in row 1.
  const std::string boolErr = record(0x0205, Body().u16(1).u16(0).u16(15).u8(1).u8(0).str());
  // An RSTRING of one character and no formatting runs. The first case holds it twice at the same
  // cell, row 2, and expects 1 text: the notes count cells, not records.
  const std::string rstring = record(0x00D6, Body().u16(2).u16(0).u16(15).u16(1).bytes("r").u16(0).str());
  // A STRING record has no row or column, as it gives the text of the FORMULA before it. In the
  // first case no formula comes before it, and it adds nothing to the count of texts.
  const std::string formulaText = record(0x0207, Body().u16(1).u8(0).bytes("t").str());
  // The BIFF2 INTEGER layout: row, column, 3 bytes of cell attributes, then the value 7 as a
  // 16-bit word.
  const std::string biff2Integer = record(0x0002, Body().u16(3).u16(0).zeros(3).u16(7).str());
  // The substream type 0x0020 is a chart. Everything from this BOF to its matching EOF belongs to
  // the chart, so the walk has to count nested BOF and EOF records to know where the sheet goes
  // on.
  const std::string chartBof = StreamBuilder().bof(0x0020).bytes();
  const std::string eof = record(0x000A);
  // A chart with numbers, a text, a BEGIN/END block and a substream of its own,
  // a record of the kinds not read among them.
  const std::string chart = chartBof + biffbuild::numberRecord(5, 5, 9) + biffbuild::labelRecord(6, 5, "c") +
                            boolErr + record(0x1033) + chartBof + eof + record(0x1034) + chartBof +
                            biffbuild::numberRecord(7, 7, 9) + eof + eof;
  // Shared strings: one-byte, two-byte, and one whose characters go on, two-byte,
  // in a CONTINUE record.
  const std::string split = StreamBuilder()
                                .record(kSst, Body()
                                                  .u32(3)
                                                  .u32(3)
                                                  .bytes(biffbuild::sstString("one"))
                                                  .bytes(biffbuild::sstStringTwoByte("two"))
                                                  .u16(4)
                                                  .u8(0)
                                                  .bytes("ab")
                                                  .str())
                                .record(kContinue, Body().u8(1).bytes(std::string("c\0d\0", 4)).str())
                                .bytes();
  // A BIFF8 sheet's LABEL in the earlier layout (8 + n bytes) whose first character
  // looks like the option byte.
  const std::string oldLayoutLabel =
      record(kLabel, Body().u16(9).u16(0).u16(15).u16(3).bytes("\x01xy").str());
  // Number formats: FORMAT 164 a date; XF 0 General, 1 the date, 2 built-in 14 (a
  // date), 3 built-in 2 (0.00).
  const std::string formats = record(0x041E, Body().u16(164).u16(10).u8(0).bytes("yyyy-mm-dd").str()) +
                              record(0x00E0, Body().u16(0).u16(0).zeros(16).str()) +
                              record(0x00E0, Body().u16(0).u16(164).zeros(16).str()) +
                              record(0x00E0, Body().u16(0).u16(14).zeros(16).str()) +
                              record(0x00E0, Body().u16(0).u16(2).zeros(16).str());
  // Four of these are dated numbers: the NUMBER, the RK, the first value of the MULRK and the
  // first FORMULA. RK 0x40E5F800 holds the upper half of a double, here 44992. The MULRK's second
  // value uses XF 3 (0.00). The second FORMULA has 0xFFFF at the end of its result, which marks a
  // text, so its date format does not count. The last two numbers use XF 3 and XF 0.
  const std::string datedCells =
      numberWithXf(0, 0, 1, 45000) + record(0x027E, Body().u16(1).u16(0).u16(2).u32(0x40E5F800).str()) +
      record(0x00BD, Body().u16(2).u16(0).u16(1).u32(0x40E5F800).u16(3).u32(0x3FF00000).u16(1).str()) +
      record(0x0006, Body().u16(3).u16(0).u16(1).f64(45001).zeros(8).str()) +
      record(0x0006, Body().u16(4).u16(0).u16(1).u8(0).zeros(5).u16(0xFFFF).zeros(8).str()) +
      numberWithXf(5, 0, 3, 2.5) + numberWithXf(6, 0, 0, 3);
  // A DATEMODE record with the word 1 selects the 1904 system. It changes the wording of the note,
  // not whether a number counts as a date.
  const std::string dateMode1904 = record(0x0022, Body().u16(1).str());

  // In the case of two-byte texts, strings 1 and 2 and the label "wide" make 3. String 0 is
  // one-byte, index 7 lies past the table of 3 strings, "narrow" is one-byte, and the old-layout
  // label has 8 + 3 bytes, which tells that its first character is no option byte. In the case of
  // two charts, the second offset is 20 (BOF) + 4 (EOF) + 18 (NUMBER) = 42.
  const FindingCase cases[] = {
      {"records of kinds not read",
       number + rstring + boolErr + rstring + formulaText + biff2Integer,
       "",
       {"1 cell comes back empty because the plug-in does not read truth values or errors (BOOLERR records, "
        "formula results of those kinds): 1 truth value",
        "1 text comes back empty because the plug-in does not read it (texts stored in two-byte (UTF-16) "
        "characters, RSTRING records, formula text results)",
        "1 number comes back empty because the plug-in does not read it (cell records of BIFF2-4 layouts it "
        "does not know, records after a record of ID 0 that ends the sheet early)"}},
      {"one record not read",
       number + boolErr,
       "",
       {"1 cell comes back empty because the plug-in does not read truth values or errors (BOOLERR records, "
        "formula results of those kinds): 1 truth value"}},
      {"two-byte texts",
       biffbuild::labelSstRecord(0, 0, 0) + biffbuild::labelSstRecord(1, 0, 1) +
           biffbuild::labelSstRecord(2, 0, 2) + biffbuild::labelSstRecord(3, 0, 7) +
           biff8Label(4, 0, "wide", true) + biff8Label(5, 0, "narrow", false) + oldLayoutLabel,
       split,
       {"3 texts come back empty because the plug-in does not read them (texts stored in two-byte (UTF-16) "
        "characters, RSTRING records, formula text results)"}},
      {"an early end at a record of ID 0",
       number + record(kZeroId) + record(kZeroId) + biffbuild::numberRecord(1, 0, 2) +
           biffbuild::labelRecord(2, 0, "x") + record(0x0055, Body().u16(8).str()),
       "",
       {"1 text comes back empty because the plug-in does not read it (texts stored in two-byte (UTF-16) "
        "characters, RSTRING records, formula text results)",
        "1 number comes back empty because the plug-in does not read it (cell records of BIFF2-4 layouts it "
        "does not know, records after a record of ID 0 that ends the sheet early)"}},
      {"a record of ID 0 where the EOF would stand", number + record(kZeroId), "", {}},
      {"an embedded chart",
       number + chart + biffbuild::numberRecord(1, 0, 2),
       "",
       {"an embedded chart (at offset @18) was passed over: its cached values are not cells of the sheet"}},
      {"a record of ID 0 closes the chart",
       number + chartBof + record(kZeroId) + number,
       "",
       {"an embedded chart (at offset @18) was passed over: its cached values are not cells of the sheet"}},
      {"two charts",
       chartBof + eof + number + chartBof + eof,
       "",
       {"2 embedded charts (at offsets @0, @42) were passed over: their cached values are not cells of the "
        "sheet"}},
      {"numbers formatted as dates",
       datedCells,
       formats,
       {"4 numbers are formatted as dates or times: they come back as the serial numbers in their cells, "
        "days "
        "of the workbook's 1900 date system (1 = 1900-01-01)"}},
      {"a date in the 1904 date system",
       numberWithXf(0, 0, 2, 1),
       dateMode1904 + formats,
       {"1 number is formatted as a date or time: it comes back as the serial number in its cell, days of "
        "the "
        "workbook's 1904 date system (0 = 1904-01-01)"}},
      {"numbers that are no dates", numberWithXf(0, 0, 3, 1) + numberWithXf(1, 0, 0, 1), formats, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Book book = biff8Book(c.cells, c.globals);
    TempFile file(book.bytes);
    const auto run = cellsift({"--exact", file.path(), "S"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> expected;
    for (const auto& line : c.expected) expected.push_back(withOffsets(line, book.cellsAt));
    // The whole list is compared, so an extra note, a missing one or another order fails the case.
    // This is also how the cases with no expected notes prove silence.
    EXPECT_EQ(notes(run.err), expected) << run.err;
    // The findings are notes, so --quiet drops them here, and --call writes none to standard
    // error.
    EXPECT_EQ(cellsift({"--exact", "--quiet", file.path(), "S"}).err, "");
    EXPECT_EQ(cellsift({"--call", file.path(), "S"}).err, "");
  }
}

TEST(SheetFindings, FindingsComeAfterThePluginsNotes) {
  // One two-byte string gives two lines: the plug-in's own, on the string in the table, and the
  // command's, on the cell that refers to it. The full comparison below fixes their order.
  const Book book =
      biff8Book(biffbuild::labelSstRecord(0, 0, 0), sstRecord({biffbuild::sstStringTwoByte("w")}));
  TempFile file(book.bytes);
  const auto run = cellsift({"--exact", file.path(), "S"});
  EXPECT_EQ(run.err,
            "Skipping Unicode formatted string.\n"
            "cellsift: note: 1 text comes back empty because the plug-in does not read it (texts stored in "
            "two-byte (UTF-16) characters, RSTRING records, formula text results)\n");
  // Without the text output, texts are not spoken of.
  EXPECT_EQ(cellsift({"--exact", "--outputs", "1", file.path(), "S"}).err, "");
}

TEST(SheetFindings, DateFormatsAreToldFromTheirCodes) {
  struct Case {
    const char* format;
    bool date;
  };
  // A date letter counts only where it is a format code. In "\"days\" 0" and "\"y\"" it is quoted,
  // in "0\\d" it is escaped, and in "[Red]0.00" it is part of a colour. Brackets cannot simply be
  // skipped, though: "[h]:mm" is an elapsed time, while "[$-409]d-mmm" is a date because of what
  // follows its bracket.
  const Case cases[] = {
      {"yyyy-mm-dd", true}, {"h:mm:ss", true},      {"mm:ss.0", true},     {"[h]:mm", true},
      {"d", true},          {"[$-409]d-mmm", true}, {"0.00", false},       {"#,##0", false},
      {"General", false},   {"@", false},           {"\"days\" 0", false}, {"[Red]0.00", false},
      {"0\\d", false},      {"_(* #,##0_)", false}, {"0.00E+00", false},   {"\"y\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string text = c.format;
    // The one FORMAT record defines number 164, and the one XF record, index 0, refers to it. The
    // cell below uses XF 0, so the code under test alone decides whether there is a note.
    const std::string globals =
        record(0x041E, Body().u16(164).u16(static_cast<uint16_t>(text.size())).u8(0).bytes(text).str()) +
        record(0x00E0, Body().u16(0).u16(164).zeros(16).str());
    TempFile file(biff8Book(numberWithXf(0, 0, 0, 1), globals).bytes);
    const auto found = notes(cellsift({"--exact", file.path(), "S"}).err);
    // Counting is enough here, as the wording is pinned in the cases of EachKindOfLossGetsOneLine.
    EXPECT_EQ(found.size(), c.date ? 1u : 0u);
  }
}

// ---- refusals ----------------------------------------------------------------

std::string utf16le(std::u16string_view text) {
  std::string out;
  // Low byte first, one code unit at a time. A character beyond U+FFFF is already a surrogate pair
  // in `text`, so it comes out as 4 bytes.
  for (const char16_t u : text) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

// A BOUNDSHEET of a name stored in two-byte characters.
std::string twoByteBoundSheet(std::u16string_view name) {
  // The length byte counts UTF-16 code units, not characters or bytes: an emoji and "x" are 3
  // units and 6 bytes. It is a single byte, so a name must stay within 255 units. The 1 after it
  // marks two-byte storage, and the offset of the sheet is left 0.
  return record(0x0085,
                Body().u32(0).u16(0).u8(static_cast<uint8_t>(name.size())).u8(1).bytes(utf16le(name)).str());
}

// A case gives both lines that standard error must hold, the plug-in's message and the command's
// explanation, because one message can have several causes: "Invalid record ID." comes from a
// BIFF2 file as well as from globals with a record of ID 0.
struct RefusalCase {
  const char* what;
  std::string stream;
  std::vector<std::string> args;  // after the file
  std::string error;              // the plug-in's message
  std::string note;               // the command's line on it
};

// A stream that begins with a BOF of BIFF5's ID, BIFF3-4's 6-byte body and
// version word 0, then BIFF2-4 cell records, each whole.
std::string versionlessBof() {
  StreamBuilder s;
  // The first word of the body is the version, 0 here, and the second the type, 0x0010 for a
  // worksheet. With no version to go by, the layout of each cell record has to be told from its
  // own ID.
  s.record(0x0809, Body().u16(0).u16(0x0010).u16(0).str());
  s.record(kNumber, Body().u16(0).u16(0).u16(0).f64(1.5).str());
  s.record(0x0004, Body().u16(1).u16(0).zeros(3).u8(2).bytes("xy").str());  // BIFF2 LABEL
  s.eof();
  return s.bytes();
}

TEST(Refusals, ABofThatNamesNoVersionIsReadByItsRecordIdsWithoutExact) {
  TempFile file(versionlessBof());
  // Without --exact both records are read although they are of different layouts, the NUMBER into
  // row 0 and the BIFF2 LABEL into row 1, and no note is due as nothing is left out.
  const auto run = cellsift({file.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "1.5\nxy\n");
  EXPECT_EQ(run.err, "");
}

TEST(Refusals, EachGetsOneLineOnWhatItMeans) {
  StreamBuilder biff2;
  // The record ID 0x0009 is what makes this BOF a BIFF2 one.
  biff2.bof(0x0010, 0x0009, 0x0007);
  biff2.record(kZeroId, Body().u16(0).u16(1).u16(0).u16(1).str());  // BIFF2 DIMENSIONS
  biff2.record(0x0003, Body().u16(0).u16(0).zeros(3).f64(1).str());
  biff2.eof();

  StreamBuilder zeroInGlobals;
  zeroInGlobals.bof();
  zeroInGlobals.boundSheet("S");
  // Placed among the globals, before their EOF. The same record inside a sheet does not refuse the
  // file; it ends the sheet early.
  zeroInGlobals.record(kZeroId, "");
  zeroInGlobals.eof();

  StreamBuilder names;
  names.bof();
  // "Plain" is stored in one byte per character and is the sheet asked for, yet the read is
  // refused: a single two-byte name stops the plug-in for the whole workbook. The note names the
  // two that cause it and leaves "Plain" out.
  names.boundSheet("Plain");
  names.raw(twoByteBoundSheet(u"\u00dcn\u00ef"));
  // U+1F600 takes two UTF-16 units in the record and must come back in the note as the 4 UTF-8
  // bytes F0 9F 98 80, so the pair has to be joined before it is written.
  names.raw(twoByteBoundSheet(u"\U0001F600x"));
  names.eof();
  StreamBuilder oneName;
  oneName.bof();
  oneName.raw(twoByteBoundSheet(u"head(mtcars)"));
  oneName.eof();

  const Book whole = biff8Book(biffbuild::numberRecord(0, 0, 1) + biffbuild::numberRecord(1, 0, 2));
  // The first NUMBER record takes 18 bytes, so this is the offset of the second one's header.
  const size_t secondNumber = whole.cellsAt + 18;
  // 10 bytes keep the header of 4 and 6 of the 14 bytes of body.
  const std::string cutInBody = biffbuild::truncated(whole.bytes, secondNumber + 10);
  // 2 bytes keep the record ID and lose the length, which the plug-in reports with another message
  // than a cut body.
  const std::string cutInHeader = biffbuild::truncated(whole.bytes, secondNumber + 2);
  // Taking the sheet's BOF away leaves the globals whole with their EOF. The cut falls between two
  // records, so no record is broken, but the sheet that the BOUNDSHEET promises is gone.
  const std::string noSheet = biffbuild::truncated(whole.bytes, whole.cellsAt - kBofSize);
  const Book tabled =
      biff8Book(biffbuild::labelSstRecord(0, 0, 0), sstRecord({biffbuild::sstString("long text")}));
  // The BOF (20), the SST header (4), its two counts (8) and 5 bytes of the first string: its
  // count and option byte, 3 together, and the characters "lo". This works because biff8Book puts
  // `globals` right after the BOF.
  const std::string cutInTable = biffbuild::truncated(tabled.bytes, 20 + 4 + 8 + 5);
  const std::string noVersion = versionlessBof();
  const std::string noVersionNote =
      "the stream begins with a BOF record of BIFF5's ID (0x0809) whose 6 bytes of body name no BIFF version "
      "(version word 0x0000; BIFF5 has 0x0500, BIFF8 0x0600): the plug-in takes it for a BIFF5 worksheet "
      "without its workbook, and reads nothing of it; cellsift reads its cells by their record IDs without "
      "--exact";

  // The four cuts give four different messages of the plug-in and one and the same note. The
  // stream without a version is run twice, as asking for a sheet by name changes the plug-in's
  // message but not the cause.
  const RefusalCase cases[] = {
      {"a BIFF2 file",
       biff2.bytes(),
       {},
       "File could not be read by cellsift.  Invalid record ID.",
       "BIFF2 files cannot be read by the plug-in: BIFF2 gives its DIMENSIONS record the ID 0, which the "
       "plug-in refuses, nor does it read most of BIFF2's cell records; cellsift reads them without --exact"},
      {"a record of ID 0 in the globals",
       zeroInGlobals.bytes(),
       {"S"},
       "File could not be read by cellsift.  Invalid record ID.",
       "a record of the workbook's globals has ID 0, which the plug-in refuses there: the stream looks "
       "damaged; cellsift passes over it without --exact"},
      {"two-byte sheet names",
       names.bytes(),
       {"Plain"},
       "XLS File contains unicode text which is not yet supported.",
       "the sheet names '\xC3\x9Cn\xC3\xAF' and '\xF0\x9F\x98\x80x' are stored in two-byte (UTF-16) "
       "characters, which the plug-in does not read: it reads no sheet of this workbook, nor its sheet list; "
       "cellsift reads them without --exact"},
      {"a two-byte sheet name, the sheet list",
       oneName.bytes(),
       {},
       "XLS File contains unicode text which is not yet supported.",
       "the sheet name 'head(mtcars)' is stored in two-byte (UTF-16) characters, which the plug-in does not "
       "read: it reads no sheet of this workbook, nor its sheet list; cellsift reads them without --exact"},
      {"a stream cut inside a record's body",
       cutInBody,
       {"S"},
       "File could not be read by cellsift.  Error reading record ID.",
       "the stream ends inside a record, or before the sheet: the file looks truncated"},
      {"a stream cut inside a record header",
       cutInHeader,
       {"S"},
       "File could not be read by cellsift.  Error reading record length.",
       "the stream ends inside a record, or before the sheet: the file looks truncated"},
      {"a stream cut inside the string table",
       cutInTable,
       {"S"},
       "Unknown error reading from file (1040).",
       "the stream ends inside a record, or before the sheet: the file looks truncated"},
      {"a stream cut before the sheet",
       noSheet,
       {"S"},
       "File does not contain recognized Excel data.  Try saving as Excel 98.",
       "the stream ends inside a record, or before the sheet: the file looks truncated"},
      {"a BOF that names no version",
       noVersion,
       {},
       "File does not contain recognized Excel data.  Try saving as Excel 98.",
       noVersionNote},
      {"a BOF that names no version, a sheet asked for",
       noVersion,
       {"S"},
       "Requested sheet: 'S' not found.",
       noVersionNote},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile file(c.stream);
    // "--exact" must stay the first element, as the steps at the end of the loop rely on its
    // place.
    std::vector<std::string> args{"--exact", file.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto run = cellsift(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The plug-in's message comes first and the note after it, with nothing else on standard
    // error.
    EXPECT_EQ(run.err, kFormatError + c.error + "\n" + notePrefix() + c.note + "\n");
    args.insert(args.begin(), "--quiet");
    // --quiet takes away the explanation but not the error itself.
    EXPECT_EQ(cellsift(args).err, kFormatError + c.error + "\n");
    args.erase(args.begin());
    // "--quiet" is gone from the front again, so element 0 is "--exact". It is replaced and not
    // joined by "--call", as the command refuses the two together.
    args[0] = "--call";
    EXPECT_EQ(cellsift(args).err, "");
  }
}

TEST(Refusals, SheetIndexExplainsTheRefusedSheetList) {
  StreamBuilder s;
  s.bof();
  s.raw(twoByteBoundSheet(u"Only"));
  s.eof();
  TempFile file(s.bytes());
  // An index can be turned into a sheet only through the sheet list, so the refusal comes while
  // the list is read, before any sheet. The note must be the same as for a direct read.
  const auto run = cellsift({"--exact", "--sheet-index", "1", file.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(notes(run.err),
            std::vector<std::string>{
                "the sheet name 'Only' is stored in two-byte (UTF-16) characters, which the "
                "plug-in does not read: it reads no sheet of this workbook, nor its sheet list; "
                "cellsift reads them without --exact"});
}

TEST(Refusals, AStreamFromACompoundFileLooksTruncatedItself) {
  if (!clitest::canWriteOle2()) GTEST_SKIP() << "built without libgsf: no compound files to write";
  const Book whole = biff8Book(biffbuild::numberRecord(0, 0, 1));
  // The cut falls 10 bytes into the NUMBER record, 6 bytes into its body, while the compound file
  // around the stream is whole. The note therefore speaks of the workbook stream and not of the
  // file.
  TempFile xls(clitest::ole2File({{"Workbook", biffbuild::truncated(whole.bytes, whole.cellsAt + 10)}}));
  const auto run = cellsift({"--exact", xls.path(), "S"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(notes(run.err),
            std::vector<std::string>{
                "the stream ends inside a record, or before the sheet: the workbook stream looks truncated"});
}

// ---- a BIFF4 workbook ----------------------------------------------------------

// BIFF4 globals (BOF type 0x0100) holding each sheet's substream after its SHEETHDR.
std::string biff4Workbook(const std::vector<std::pair<std::string, double>>& sheets) {
  // Nesting is what sets this layout apart: the sheets stand between the BOF and the EOF of the
  // globals, so a reader that stops at the first sheet's EOF sees one sheet.
  StreamBuilder s;
  s.bof(0x0100, 0x0409, 0x0400);
  for (const auto& [name, value] : sheets) {
    std::string substream = StreamBuilder().bof(biffbuild::kWorksheet, 0x0409, 0x0400).bytes() +
                            biffbuild::numberRecord(0, 0, value) + record(0x000A);
    // The SHEETHDR gives the size of the substream from its BOF through its EOF, then the name
    // with a length byte. The substream is built first because its size must be known here; a walk
    // that uses the size can step from one header to the next.
    s.record(0x008F, Body()
                         .u32(static_cast<uint32_t>(substream.size()))
                         .u8(static_cast<uint8_t>(name.size()))
                         .bytes(name)
                         .str());
    s.raw(substream);
  }
  s.eof();
  return s.bytes();
}

TEST(Biff4Workbook, IsCalledOneAndOnlyItsFirstSheetComesBack) {
  TempFile file(biff4Workbook({{"First", 1}, {"Second", 2}, {"Third", 3}}));
  const std::string what = file.path() + " is a BIFF4 workbook of 3 sheets ('First', 'Second' and 'Third')";
  const auto names = cellsift({"--exact", "--names", file.path()});
  EXPECT_EQ(names.status, 0);
  // The name written is not "First": the plug-in gets no sheet list, so the sheet goes by the name
  // made for a stream without one.
  EXPECT_EQ(names.out, "book\n");  // the one sheet that comes back, named as --all-sheets names it
  EXPECT_EQ(names.err,
            "cellsift: " + what +
                ", kept inside its globals: it has no sheet list, and only its first sheet comes back\n");
  const auto read = cellsift({"--exact", file.path()});
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.out, "1\n");
  EXPECT_EQ(read.err, notePrefix() + what + ": only its first sheet comes back\n");
  const auto named = cellsift({"--exact", file.path(), "Second"});
  // Asking for "Second" still gives the 1 of the first sheet. The name is passed over and the note
  // says so, since the output alone would look like an answer.
  EXPECT_EQ(named.out, "1\n");
  EXPECT_EQ(named.err,
            notePrefix() + what + ": only its first sheet comes back; the sheet name is not used\n");
  const auto second = cellsift({"--exact", "--sheet-index", "2", file.path()});
  // An index past the first sheet is refused with status 2, whereas a name is ignored with a note.
  EXPECT_EQ(second.status, 2);
  EXPECT_EQ(second.err,
            "cellsift: " + what + ": only its first sheet comes back; --sheet-index 2 is past it\n");
  EXPECT_EQ(cellsift({"--exact", "--quiet", file.path()}).err, "");
}

// ---- real files ------------------------------------------------------------------

TEST(Corpus, TheFilesOfEachCaseSayWhatTheyLeaveOut) {
  const std::filesystem::path dir = CELLSIFT_CORPUS_DIR;
  std::error_code ec;
  // The overload with an error_code returns false for a missing directory instead of throwing, so
  // the test is skipped where there is no corpus.
  if (!std::filesystem::is_directory(dir, ec))
    GTEST_SKIP() << "no corpus at " << CELLSIFT_CORPUS_DIR << " (../shared is absent)";
  struct Case {
    const char* file;
    std::vector<std::string> args;
    const char* line;  // a part of a line on standard error
  };
  // An entry gives a part of one line, and a file may appear twice to check two of its lines.
  // Arguments that do not begin with "--" must be a single sheet name, because of the way the loop
  // puts the file in place.
  const Case cases[] = {
      {"BOOK_in_capitals.xls",
       {"--sheet-index", "1"},
       "cellsift: note: 53 texts come back empty "
       "because the plug-in does not read them (texts stored in two-byte (UTF-16) characters, RSTRING "
       "records, formula text results)"},
      {"StringContinuationAfterCharacterData.xls",
       {"Table1"},
       "Skipping Unicode formatted string. (804 times)"},
      {"StringContinuationAfterCharacterData.xls",
       {"Table1"},
       "Skipping 19154 bytes of extended strings. (the total of 687 notes)"},
      {"xls_cross_sheet_chart.xls",
       {"Report"},
       "cellsift: note: an embedded chart (at offset 16162) was passed over: its cached values are not cells "
       "of the sheet"},
      {"mtcars.xls",
       {"--names"},
       "cellsift: note: the sheet name 'head(mtcars)' is stored in two-byte (UTF-16) characters, which the "
       "plug-in does not read: it reads no sheet of this workbook, nor its sheet list; cellsift reads them "
       "without --exact"},
      {"bug-pr-3734.xls",
       {},
       "cellsift: note: the sheet name 'LYS-OLB_V7 2036_15-09-23' is stored in two-byte"},
      {"as3xls_BIFF2.xls",
       {},
       "cellsift: note: BIFF2 files cannot be read by the plug-in: BIFF2 gives its DIMENSIONS record "
       "the ID 0, which the plug-in refuses"},
      {"simple2003_21.xls", {}, "cellsift: note: BIFF2 files cannot be read by the plug-in"},
      {"simple2003_4WB.xlw",
       {"--names"},
       "simple2003_4WB.xlw is a BIFF4 workbook of 2 sheets ('simple2003_4' and 'sheet2'), kept inside "
       "its globals: it has no sheet list, and only its first sheet comes back"},
      {"biff5-rich_text_stress.xls",
       {"Sheet1"},
       "cellsift: note: 13 texts come back empty "
       "because the plug-in does not read them (texts stored in two-byte (UTF-16) characters, RSTRING "
       "records, formula text results)"},
      {"ErrorTypes.xls",
       {"RawErrors"},
       "cellsift: note: 62 cells come back empty "
       "because the plug-in does not read truth values or errors (BOOLERR records, formula results of those "
       "kinds): 42 truth values, 20 errors"},
      {"CRLFR9_4.XLS",
       {},
       "cellsift: note: 1 text comes back empty "
       "because the plug-in does not read it (texts stored in two-byte (UTF-16) characters, RSTRING records, "
       "formula text results)"},
      {"vietnamese-utf8.xls",
       {"Sheet1"},
       "cellsift: note: 5 texts come back empty "
       "because the plug-in does not read them (texts stored in two-byte (UTF-16) characters, RSTRING "
       "records, formula text results)"},
      {"as3xls_BIFF3.xls",
       {},
       "cellsift: note: 2 numbers are formatted as dates or times: they come back as the serial numbers in "
       "their cells, days of the workbook's 1904 date system (0 = 1904-01-01)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = c.args;
    // Added last, which suits the entries with options or with no arguments. For {"Table1"} the
    // list is now sheet, file, and the swap below turns it into file, sheet.
    args.push_back((dir / c.file).string());
    // The file goes last, after options; a sheet name after it.
    if (!c.args.empty() && c.args[0].rfind("--", 0) != 0) std::swap(args.front(), args.back());
    // Goes in after the swap, which works on the first and last elements and would otherwise move
    // "--exact" in place of the sheet name.
    args.insert(args.begin(), "--exact");
    const auto run = cellsift(args);
    const auto lines = clitest::lines(run.err);
    // One matching line is enough: these files may give other notes as well, and the exit status
    // is left out because some entries are reads that the plug-in refuses.
    const bool found = std::any_of(lines.begin(), lines.end(),
                                   [&](const std::string& l) { return l.find(c.line) != std::string::npos; });
    EXPECT_TRUE(found) << run.err;
  }
}

}  // namespace

// --shown: number_format.xls's cells as the spreadsheet shows them, in CSV and
// beside each value in JSON (row 51 holds the elapsed times of [h]:mm:ss).
TEST(Corpus, ShownGivesTheTextOfEachCellsFormat) {
  const std::filesystem::path file = std::filesystem::path(CELLSIFT_CORPUS_DIR) / "number_format.xls";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) GTEST_SKIP() << "no corpus file " << file;
  const clitest::Run csv = clitest::cellsift({"--shown", "--sheet", "2011", file.string()});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> rows = clitest::lines(csv.out);
  // Stops the test before rows[50] could be read past the end of a shorter output.
  ASSERT_GE(rows.size(), 51U);
  // Index 50 is row 51. The leading comma is an empty column A, and the 30 characters end with the
  // comma after the third time. The hours run on past a day, as [h] asks: 1 day is 24:00:00, -1.2
  // days are -28:48:00 and 12.3 days are 295:12:00.
  EXPECT_EQ(rows[50].substr(0, 30), ",24:00:00,-28:48:00,295:12:00,");
  const clitest::Run json = clitest::cellsift({"--shown", "--json", "--sheet", "2011", file.string()});
  ASSERT_EQ(json.status, 0) << json.err;
  // The closing brace pins "shown" as the last key of the cell's object.
  EXPECT_NE(json.out.find("\"shown\": \"295:12:00\"}"), std::string::npos);
  // A text cell becomes an object too under --shown, with its text and its shown form side by side
  // even when they are equal.
  EXPECT_NE(json.out.find("{\"text\": \"Time\", \"shown\": \"Time\"}"), std::string::npos);
}
