// The complete reading's forms: every kind of cell (number, date, text, truth
// value, error, empty) in every form the command writes (CSV, TSV, the table,
// JSON, --summary), dates in both date systems and --dates serial, built with
// the stream builder.
#include <gtest/gtest.h>

#include <bit>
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

// The bytes of one record from a throwaway builder, so that records can be joined as plain strings
// and put into a stream with raw().
std::string record(uint16_t id, const std::string& body) { return StreamBuilder().record(id, body).bytes(); }

// XF 0 General, XF 1 the built-in date format 14, XF 2 the time format 21,
// XF 3 the date-time format 22, XF 4 the elapsed time [h]:mm:ss.
std::string dateFormats() {
  std::string xfs;
  for (const int format : {0, 14, 21, 22, 46})
    xfs += record(0x00E0, Body().u16(0).u16(static_cast<uint16_t>(format)).zeros(16).str());
  return xfs;
}

std::string numberXf(uint16_t row, uint16_t col, uint16_t xf, double value) {
  return record(0x0203, Body().u16(row).u16(col).u16(xf).f64(value).str());
}
// The last byte says how the value before it is read: 0 makes it a truth value, 1 an error code.
// So 1 with 0 is TRUE, and 0x07 with 1 is #DIV/0!.
std::string boolErr(uint16_t row, uint16_t col, uint8_t value, bool error) {
  return record(0x0205, Body().u16(row).u16(col).u16(0).u8(value).u8(error ? 1 : 0).str());
}

// A BIFF8 workbook of one sheet "Kinds": row 0 a number, a date, a truth value,
// an error and a text; row 1 a time, a date-time, false, #N/A, and an empty cell;
// row 2 two durations.
std::string kindsBook(bool date1904) {
  StreamBuilder s;
  s.bof();
  if (date1904) s.record(0x0022, Body().u16(1).str());
  s.raw(dateFormats());
  s.boundSheet("Kinds");
  s.sst({"text, \"quoted\""});
  s.eof();
  s.sheet();
  s.raw(numberXf(0, 0, 0, 1.5) + numberXf(0, 1, 1, 38749) + boolErr(0, 2, 1, false) +
        boolErr(0, 3, 0x07, true));
  s.labelSst(0, 4, 0);
  const double time = (13 * 3600 + 45 * 60) / 86400.0;
  s.raw(numberXf(1, 0, 2, time) + numberXf(1, 1, 3, 38749 + time + 0.5 / 86400) + boolErr(1, 2, 0, false) +
        boolErr(1, 3, 0x2A, true) + numberXf(2, 0, 4, 12.3) + numberXf(2, 1, 4, -1.2));
  s.eof();
  return s.bytes();
}

TEST(CompleteForms, EveryKindInEveryForm) {
  TempFile book(kindsBook(false));
  struct Case {
    std::vector<std::string> options;
    std::string out;
  };
  const Case cases[] = {
      {{},
       "1.5,2006-02-01,TRUE,#DIV/0!,\"text, \"\"quoted\"\"\"\n"
       "13:45:00,2006-02-01T13:45:00.5,FALSE,#N/A,\n"
       "295:12:00,-28:48:00,,,\n"},
      {{"--format", "tsv"},
       "1.5\t2006-02-01\tTRUE\t#DIV/0!\ttext, \"quoted\"\n"
       "13:45:00\t2006-02-01T13:45:00.5\tFALSE\t#N/A\t\n"
       "295:12:00\t-28:48:00\t\t\t\n"},
      {{"--dates", "serial"},
       "1.5,38749,TRUE,#DIV/0!,\"text, \"\"quoted\"\"\"\n"
       "0.5729166666666666,38749.5729224537,FALSE,#N/A,\n"
       "12.3,-1.2,,,\n"},
      {{"--format", "json"},
       "{\"file\": \"" + book.path() +
           "\", \"sheet\": \"Kinds\", \"rows\": 3, \"cols\": 5, \"cells\": ["
           "[1.5, {\"date\": \"2006-02-01\", \"serial\": 38749}, true, {\"error\": \"#DIV/0!\"}, "
           "\"text, \\\"quoted\\\"\"], "
           "[{\"date\": \"13:45:00\", \"serial\": 0.5729166666666666}, "
           "{\"date\": \"2006-02-01T13:45:00.5\", \"serial\": 38749.5729224537}, false, "
           "{\"error\": \"#N/A\"}, null], "
           "[{\"duration\": \"295:12:00\", \"serial\": 12.3}, {\"duration\": \"-28:48:00\", \"serial\": "
           "-1.2}, "
           "null, null, null]]}\n"},
      {{"--summary"},
       "grid: 3 x 5\nempty: 4\nnumbers: 1\ndates: 3\ndurations: 2\ntexts: 1\ntruth values: 2\nerrors: 2\n"
       "sum of numbers: 1.5\n"},
      {{"--format", "table"},
       "   A          B                      C      D        E\n"
       "1        1.5             2006-02-01  TRUE   #DIV/0!  text, \"quoted\"\n"
       "2   13:45:00  2006-02-01T13:45:00.5  FALSE  #N/A\n"
       "3  295:12:00              -28:48:00\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {book.path(), "Kinds"});
    SCOPED_TRACE(args[0]);
    const auto run = cellsift(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
  }
  // --json is --format json.
  EXPECT_EQ(cellsift({"--json", book.path(), "Kinds"}).out,
            cellsift({"--format", "json", book.path(), "Kinds"}).out);
}

TEST(CompleteForms, DatesFollowTheWorkbooksDateSystem) {
  TempFile book(kindsBook(true));
  const auto run = cellsift({book.path(), "Kinds"});
  EXPECT_EQ(run.status, 0) << run.err;
  // 38749 days after 1904-01-01; a duration counts the same in either system.
  EXPECT_EQ(run.out,
            "1.5,2010-02-02,TRUE,#DIV/0!,\"text, \"\"quoted\"\"\"\n"
            "13:45:00,2010-02-02T13:45:00.5,FALSE,#N/A,\n"
            "295:12:00,-28:48:00,,,\n");
}

TEST(CompleteForms, The1900SystemsLeapDayIsWrittenAsTheDayBeforeAndKeptByItsSerial) {
  StreamBuilder s;
  s.bof().raw(dateFormats()).boundSheet("D").eof().sheet();
  for (const auto& [row, serial] :
       std::vector<std::pair<uint16_t, double>>{{0, 1}, {1, 59}, {2, 60}, {3, 61}, {4, 45351}})
    s.raw(numberXf(row, 0, 1, serial));
  s.eof();
  TempFile book(s.bytes());
  // Excel's 29 February 1900 (serial 60) is 1900-02-28, as xlrd and pandas give it.
  EXPECT_EQ(cellsift({book.path(), "D"}).out, "1900-01-01\n1900-02-28\n1900-02-28\n1900-03-01\n2024-02-29\n");
  EXPECT_EQ(cellsift({"--dates", "serial", book.path(), "D"}).out, "1\n59\n60\n61\n45351\n");
  const auto json = cellsift({"--json", book.path(), "D"}).out;
  EXPECT_NE(json.find("{\"date\": \"1900-02-28\", \"serial\": 60}"), std::string::npos) << json;
}

TEST(CompleteForms, TheSheetListAndEverySheetAsJson) {
  StreamBuilder s;
  s.bof().boundSheet("One").boundSheet("Two").eof();
  s.sheet().number(0, 0, 1).eof();
  s.sheet().number(0, 0, 2).eof();
  TempFile book(s.bytes());
  EXPECT_EQ(cellsift({"--names", book.path()}).out, "One\nTwo\n");
  EXPECT_EQ(cellsift({"--json", "--names", book.path()}).out,
            "{\"file\": \"" + book.path() + "\", \"sheets\": [\"One\", \"Two\"]}\n");
  // With several sheets JSON comes as one object on a line for each sheet, not as one array around
  // them.
  const auto all = cellsift({"--json", "--all-sheets", book.path()});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, "{\"file\": \"" + book.path() +
                         "\", \"sheet\": \"One\", \"rows\": 1, \"cols\": 1, \"cells\": [[1]]}\n"
                         "{\"file\": \"" +
                         book.path() +
                         "\", \"sheet\": \"Two\", \"rows\": 1, \"cols\": 1, \"cells\": [[2]]}\n");
  // The index counts from 1, so 2 picks the sheet that holds the number 2.
  EXPECT_EQ(cellsift({"--sheet-index", "2", book.path()}).out, "2\n");
}

// A stream that ends before the sheet's EOF record: the rows before the cut are
// written, standard error says which sheet stops after which row, and the run
// exits 1, whether the cut falls at a record's end or inside a record.
TEST(CompleteForms, ACutSheetIsWrittenAsFarAsItGoesAndSaidToBeCut) {
  StreamBuilder biff2;
  biff2.bof(biffbuild::kWorksheet, 0x0009, 0x0002);
  for (uint16_t row = 0; row < 5; ++row)
    biff2.record(0x0003, Body().u16(row).u16(0).zeros(3).f64(row + 1).str());  // BIFF2 NUMBER, 19 bytes
  const std::string whole = biff2.eof().bytes();
  const size_t fourth = whole.size() - 4 - 2 * 19;
  for (const size_t length : {fourth, fourth + 3, fourth + 11}) {
    SCOPED_TRACE(length);
    TempFile file(whole.substr(0, length));
    const std::string said = "cellsift: " + file.path() +
                             " is cut: sheet 'book' stops after row 3, where the stream ends before the "
                             "sheet's EOF record\n";
    for (const char* quiet : {"--format=csv", "--quiet"}) {
      const auto run = cellsift({quiet, file.path()});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "1\n2\n3\n");
      EXPECT_EQ(run.err, said);
    }
    const std::string out = file.dir() + "/out.csv";
    EXPECT_EQ(cellsift({"-o", out, file.path()}).status, 1);
    EXPECT_EQ(clitest::readFile(out), "1\n2\n3\n");
    const auto all = cellsift({"--all-sheets", file.path()});
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.err, said);
  }
  TempFile whole5(whole);
  EXPECT_EQ(cellsift({whole5.path()}).status, 0);

  // The last sheet of a workbook cut: that sheet alone is cut; the sheet list is whole.
  const std::string book =
      biffbuild::workbook({{"A", biffbuild::numberRecord(0, 0, 1)},
                           {"B", biffbuild::numberRecord(0, 0, 2) + biffbuild::numberRecord(1, 0, 3)}});
  TempFile lastCut(book.substr(0, book.size() - 4 - 18 + 6));
  const auto cutSheet = cellsift({lastCut.path(), "B"});
  EXPECT_EQ(cutSheet.status, 1);
  EXPECT_EQ(cutSheet.out, "2\n");
  EXPECT_EQ(cutSheet.err,
            "cellsift: " + lastCut.path() +
                " is cut: sheet 'B' stops after row 1, where the stream ends before the sheet's "
                "EOF record\n");
  EXPECT_EQ(cellsift({"--sheet-index", "2", lastCut.path()}).err, cutSheet.err);
  EXPECT_EQ(cellsift({lastCut.path(), "A"}).status, 0);
  EXPECT_EQ(cellsift({lastCut.path()}).status, 0);
  const auto all = cellsift({"--all-sheets", lastCut.path()});
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(all.out, "==> A <==\n1\n==> B <==\n2\n");

  // The globals cut: the sheet list is written, and said to be cut; a sheet past
  // the cut cannot be read, and the cut says why.
  TempFile globalsCut(StreamBuilder().bof().boundSheet("A").boundSheet("B").bytes());
  const std::string listSaid =
      "cellsift: " + globalsCut.path() +
      " is cut: the stream ends before the EOF record of the workbook's globals, and its "
      "sheet list may lack sheets\n";
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"--names", globalsCut.path()},
                                             {"--json", "--names", globalsCut.path()},
                                             {"--names", globalsCut.path(), whole5.path()}}) {
    const auto list = cellsift(args);
    EXPECT_EQ(list.status, 1);
    EXPECT_NE(list.out.find('B'), std::string::npos) << list.out;
    EXPECT_EQ(list.err, listSaid);
  }
  const auto first = cellsift({globalsCut.path()});
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(first.out, "");
  EXPECT_TRUE(first.err.ends_with(listSaid)) << first.err;
}

TEST(CompleteForms, AnEncryptedWorkbookIsRefusedInOneLine) {
  StreamBuilder s;
  s.bof().record(0x002F, Body().u16(0).zeros(4).str()).boundSheet("S").eof().sheet().number(0, 0, 1).eof();
  TempFile book(s.bytes());
  const auto run = cellsift({book.path(), "S"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "cellsift: " + book.path() +
                " is encrypted (XOR obfuscation) with a password: the default password does not open "
                "it, and no password was given; give its password with --password-file FILE (a "
                "password on the command line, --password, is seen by other users of the machine)\n");
}

TEST(CompleteForms, OptionsOfTheExactReadingAreRefusedWithoutIt) {
  TempFile book(kindsBook(false));
  // The list goes both ways: the first three options need --exact or --call, the next three ask
  // for forms those readings do not take, and the last joins the two readings. They are usage
  // errors, hence status 2 and the pointer to the help.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--outputs", "1"},
                                               {"--plugin", "x"},
                                               {"--raw-text"},
                                               {"--exact", "--dates", "iso"},
                                               {"--exact", "--json"},
                                               {"--call", "--format", "csv"},
                                               {"--exact", "--call"}}) {
    std::vector<std::string> line = args;
    line.push_back(book.path());
    const auto run = cellsift(line);
    EXPECT_EQ(run.status, 2) << args[0];
    EXPECT_NE(run.err.find("Try 'cellsift --help'"), std::string::npos) << run.err;
  }
}

}  // namespace

struct NumberForm {
  double value;
  const char* text;
};

// Numbers are the shortest digits that read back to the same double, placed as
// JavaScript's Number.prototype.toString places them: plain decimals from 1e-6
// to below 1e21, the exponent form outside; in every form and both readings
// (the exact call's JSON keeps its own form: see the JSON contract).
TEST(CompleteForms, NumbersAreShortestDigitsInPlainDecimalsWhereTheSizeAllows) {
  const std::vector<NumberForm> cases = {
      {100000, "100000"},
      {3e10, "30000000000"},
      {1e-4, "0.0001"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0, "0"},
      {-0.0, "-0.0"},
      {12345.678, "12345.678"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1.234e-6, "0.000001234"},
      {1e20, "100000000000000000000"},
      {1.2345678901234568e20, "123456789012345680000"},
      {1e21, "1e+21"},
      {-1.5e300, "-1.5e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  std::string cells;
  std::string csv;
  std::string json;
  for (size_t i = 0; i < cases.size(); ++i) {
    cells += biffbuild::numberRecord(static_cast<uint16_t>(i), 0, cases[i].value);
    csv += std::string(cases[i].text) + "\n";
    json += (i ? ", [" : "[") + std::string(cases[i].text) + "]";
    const double back = std::strtod(cases[i].text, nullptr);
    EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(cases[i].value)) << cases[i].text;
  }
  TempFile book(biffbuild::workbook({{"N", cells}}));
  for (const char* reading : {"--quiet", "--exact"}) {
    for (const char* format : {"csv", "tsv"}) {
      const auto run = cellsift({reading, "--format", format, book.path(), "N"});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, csv) << reading << " " << format;
    }
    const auto table = cellsift({reading, "--format", "table", book.path(), "N"});
    for (const auto& c : cases)
      EXPECT_NE(table.out.find(std::string(" ") + c.text + "\n"), std::string::npos) << c.text << table.out;
  }
  const auto run = cellsift({"--json", book.path(), "N"});
  EXPECT_EQ(run.out, "{\"file\": \"" + book.path() + "\", \"sheet\": \"N\", \"rows\": " +
                         std::to_string(cases.size()) + ", \"cols\": 1, \"cells\": [" + json + "]}\n");
}
