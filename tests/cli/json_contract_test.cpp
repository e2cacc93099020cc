// The --json form: one JSON object with the plug-in's console, error and
// outputs, on hand-built streams.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "command_runner.h"
#include "support/stream_builder.h"

namespace {

using biffbuild::Body;
using biffbuild::StreamBuilder;
using clitest::cellsift;
using clitest::TempFile;

// The identifier expected in the JSON error object when the requested sheet does not exist.
constexpr const char* kFormatError = "Corvane:gridfetch:FormatError";

// A BIFF5 workbook with one sheet of the given cell records.
std::string biff5Book(const std::string& sheetName, const std::string& cells) {
  // The records go in file order: first the workbook-wide part, which names the sheet and is
  // closed by its own EOF, then the sheet's part with the cells. `cells` is appended as finished
  // record bytes, so callers join several records with +. The version passed with each BOF makes
  // this BIFF5, whose names and labels are plain bytes; the tests below rely on that to pass bytes
  // such as 0xE9.
  StreamBuilder s;
  s.bof(biffbuild::kGlobals, biffbuild::kBof8, biffbuild::kVersion5);
  s.boundSheet(sheetName, false);
  s.eof();
  s.sheet(biffbuild::kBof8, biffbuild::kVersion5);
  s.raw(cells);
  s.eof();
  return s.bytes();
}

TEST(JsonContract, SheetListHasTheEmptyMatrixAndTheNames) {
  // Beta has no cell records, yet it must still be listed.
  TempFile book(biffbuild::workbook({{"Alpha", biffbuild::numberRecord(0, 0, 1)}, {"Beta", ""}}));
  const auto run = cellsift({"--call", book.path()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "{\"console\": \"\", \"error\": null, \"outputs\": ["
            "{\"class\": \"double\", \"rows\": 0, \"cols\": 0, \"data\": []}, "
            "{\"class\": \"cell\", \"rows\": 2, \"cols\": 1, \"data\": [\"Alpha\", \"Beta\"]}]}\n");
  EXPECT_EQ(run.err, "");
}

// A number stored in a cell and the exact JSON text expected for it, including the quotes where
// the value is written as a string.
struct NumberCase {
  double value;
  const char* text;
};

TEST(JsonContract, NumbersAreShortestRoundTripColumnByColumn) {
  const double inf = std::numeric_limits<double>::infinity();
  // The shorter of plain and exponent notation wins: 100 stays "100", but 100000 (six characters)
  // becomes "1e+05" (five), and 1.2345678901234568e17 stays plain because its 18 digits are
  // shorter than the exponent form. Negative zero keeps its sign. JSON has no literal for infinity
  // or NaN, so these become strings and null.
  const std::vector<NumberCase> cases = {
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {0.0, "0"},
      {100, "100"},
      {100000, "1e+05"},
      {1e-4, "1e-04"},
      {1.0 / 3.0, "0.3333333333333333"},
      {5e-324, "5e-324"},
      {1.2345678901234568e17, "123456789012345680"},
      {1e21, "1e+21"},
      {1e-06, "1e-06"},
      {-1.5e-300, "-1.5e-300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {inf, "\"inf\""},
      {-inf, "\"-inf\""},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  std::string cells;
  std::string expected;
  // Case i goes to row i of column 0, so the expected list follows the order of the table.
  for (size_t i = 0; i < cases.size(); ++i) {
    cells += biffbuild::numberRecord(static_cast<uint16_t>(i), 0, cases[i].value);
    expected += (i ? ", " : "") + std::string(cases[i].text);
    // Each finite text reads back to the very same double.
    if (std::isfinite(cases[i].value)) {
      const double back = std::strtod(cases[i].text, nullptr);
      // The bits are compared because == treats -0.0 and 0.0 as equal and would miss a lost sign.
      EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(cases[i].value)) << cases[i].text;
    }
  }
  // Column 1 holds one number in its last row: the rows above it are NaN (null).
  cells += biffbuild::numberRecord(static_cast<uint16_t>(cases.size() - 1), 1, 7);
  // Data runs down one column before the next starts. With 16 cases, column 1 adds 15 nulls and
  // then the 7 from row 15.
  for (size_t i = 0; i + 1 < cases.size(); ++i) expected += ", null";
  expected += ", 7";

  TempFile book(biffbuild::workbook({{"S", cells}}));
  const auto run = cellsift({"--call", "--outputs", "1", book.path(), "S"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "{\"console\": \"\", \"error\": null, \"outputs\": [{\"class\": \"double\", \"rows\": " +
                         std::to_string(cases.size()) + ", \"cols\": 2, \"data\": [" + expected + "]}]}\n");
}

TEST(JsonContract, TextBytesBecomeTheirOwnCodePointsEscapedAsJsonWants) {
  // The labels fill rows 0 to 2 of column 0 and row 0 of column 1, so the 3 by 2 cell array ends
  // with two nulls.
  const std::string cells =
      biffbuild::labelRecord(0, 0, "Caf\xE9") + biffbuild::labelRecord(1, 0, "q\"b\\s") +
      biffbuild::labelRecord(2, 0, "\x01\t\n\x1F\x7F") + biffbuild::labelRecord(0, 1, "\xFF\x80");
  TempFile book(biff5Book("T", cells));
  // Each byte is taken as the code point of the same number and written as UTF-8: 0xE9 becomes C3
  // A9, and 0x80 becomes C2 80. Quotes, backslashes and control characters below 0x20 are escaped,
  // while 0x7F goes out as it is. With no number on the sheet, the first output is the 0 by 0
  // matrix.
  const std::string expected =
      "{\"console\": \"\", \"error\": null, \"outputs\": ["
      "{\"class\": \"double\", \"rows\": 0, \"cols\": 0, \"data\": []}, "
      "{\"class\": \"cell\", \"rows\": 3, \"cols\": 2, \"data\": "
      "[\"Caf\xC3\xA9\", \"q\\\"b\\\\s\", \"\\u0001\\t\\n\\u001f\x7F\", \"\xC3\xBF\xC2\x80\", null, "
      "null]}]}\n";
  // The JSON form is the same whatever text options are given.
  for (const auto& extra : std::vector<std::vector<std::string>>{{}, {"--raw-text"}, {"--quiet"}}) {
    std::vector<std::string> args{"--call", book.path(), "T"};
    // The extra options go in front of --call; the empty set gives the plain call to compare with.
    args.insert(args.begin(), extra.begin(), extra.end());
    const auto run = cellsift(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
  }
}

TEST(JsonContract, ConsoleNotesAreKeptInOrder) {
  // Both labels are long enough to be cut, the 256-character one included, so one note is expected
  // for each.
  const std::string cells = biffbuild::labelRecord(0, 0, std::string(300, 'x')) +
                            biffbuild::labelRecord(1, 0, std::string(256, 'y'));
  TempFile book(biff5Book("Long", cells));
  const auto run = cellsift({"--call", book.path(), "Long"});
  EXPECT_EQ(run.status, 0);
  // rfind with position 0 matches only at the start, so this checks the opening of the JSON and
  // leaves the long label data out.
  EXPECT_EQ(run.out.rfind(
                "{\"console\": \"Truncating long label.\\nTruncating long label.\\n\", \"error\": null", 0),
            0u)
      << run.out.substr(0, 200);
  EXPECT_EQ(run.err, "");  // the notes are in the JSON, not on standard error
}

TEST(JsonContract, AnErrorHasNoOutputsAndExitStatusOne) {
  TempFile book(biffbuild::workbook({{"Alpha", biffbuild::numberRecord(0, 0, 1)}}));
  const auto run = cellsift({"--call", book.path(), "Nope"});
  EXPECT_EQ(run.status, 1);
  // The message's own line end appears inside the JSON string as the two characters \n; the real
  // newline comes after the closing brace.
  EXPECT_EQ(run.out, std::string("{\"console\": \"\", \"error\": {\"identifier\": \"") + kFormatError +
                         "\", \"message\": \"Requested sheet: 'Nope' not found.\\n\"}, \"outputs\": []}\n");
}

TEST(JsonContract, SheetBytesGoToThePlugInAsTheyStand) {
  TempFile book(biff5Book("Caf\xE9", biffbuild::numberRecord(0, 0, 2)));
  const auto byBytes = cellsift({"--call", book.path(), "Caf\xE9"});
  EXPECT_EQ(byBytes.status, 0);
  EXPECT_NE(byBytes.out.find("\"data\": [2]"), std::string::npos) << byBytes.out;
  // A UTF-8 name is not converted under --json: its two bytes do not match.
  const auto byUtf8 = cellsift({"--call", book.path(), "Caf\xC3\xA9"});
  EXPECT_EQ(byUtf8.status, 1);
  // The name is echoed byte by byte like cell text: C3 becomes C3 83 and A9 becomes C2 A9, so the
  // two-byte character shows as two characters.
  EXPECT_NE(byUtf8.out.find("Requested sheet: 'Caf\xC3\x83\xC2\xA9' not found."), std::string::npos)
      << byUtf8.out;
}

TEST(JsonContract, OutputCountsGiveThePlugInsExactCall) {
  TempFile book(
      biffbuild::workbook({{"S", biffbuild::numberRecord(0, 0, 4) + biffbuild::labelRecord(0, 1, "t")}}));
  struct Case {
    const char* outputs;
    int status;
    const char* out;
  };
  // Asking for 0 outputs still returns the numeric matrix, just as 1 does. With 2, the cell array
  // is added, with null where the number stands. Asking for 3 gives the usage text on the console,
  // with a null error, no outputs and status 0.
  const Case cases[] = {
      {"0", 0,
       "{\"console\": \"\", \"error\": null, \"outputs\": "
       "[{\"class\": \"double\", \"rows\": 1, \"cols\": 1, \"data\": [4]}]}\n"},
      {"1", 0,
       "{\"console\": \"\", \"error\": null, \"outputs\": "
       "[{\"class\": \"double\", \"rows\": 1, \"cols\": 1, \"data\": [4]}]}\n"},
      {"2", 0,
       "{\"console\": \"\", \"error\": null, \"outputs\": "
       "[{\"class\": \"double\", \"rows\": 1, \"cols\": 1, \"data\": [4]}, "
       "{\"class\": \"cell\", \"rows\": 1, \"cols\": 2, \"data\": [null, \"t\"]}]}\n"},
      {"3", 0,
       "{\"console\": \"usage: [numericData, stringData] = cellsift(biffvector [,'sheetName'])\\n\", "
       "\"error\": null, \"outputs\": []}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outputs);
    const auto run = cellsift({"--call", "--outputs", c.outputs, book.path(), "S"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
  }
}

TEST(JsonContract, FormatJsonIsTheSameAsJson) {
  TempFile book(biffbuild::workbook({{"S", biffbuild::numberRecord(2, 1, 0.5)}}));
  const auto a = cellsift({"--json", book.path(), "S"});
  const auto b = cellsift({"--format", "json", book.path(), "S"});
  // Both spellings may be given together, and the sheet may be named by --sheet instead of by
  // position.
  const auto c = cellsift({"--format=json", "--json", book.path(), "--sheet", "S"});
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.out, c.out);
}

}  // namespace
