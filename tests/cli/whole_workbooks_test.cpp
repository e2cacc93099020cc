// Whole workbooks and many files: --all-sheets to standard output and to a
// folder, --names and --all-sheets over several files, and the exit status of
// a run in which some sheets or files fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "command_runner.h"
#include "support/stream_builder.h"

namespace {

using clitest::cellsift;
using clitest::TempFile;
namespace fs = std::filesystem;

// Every file below `dir`, by its path relative to `dir`, with its bytes.
std::map<std::string, std::string> tree(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), dir).string()] = clitest::readFile(entry.path().string());
  }
  return files;
}

// A cell at row 65535, column 65535: the grids of that sheet would need 32 GiB,
// past the host's limit, so the sheet fails and the others do not.
std::string hugeSheet() { return biffbuild::numberRecord(65535, 65535, 1); }

std::string namesBook() {
  return biffbuild::workbook({{"Alpha", biffbuild::numberRecord(0, 0, 1)},
                              {"a/b", biffbuild::numberRecord(0, 0, 2)},
                              {"a_b", biffbuild::numberRecord(0, 0, 3)},
                              {"Huge", hugeSheet()},
                              {".hidden", biffbuild::labelRecord(0, 0, "dot")},
                              {"CON", biffbuild::numberRecord(0, 0, 5)},
                              {"tab\there", biffbuild::numberRecord(0, 0, 6)},
                              {"Dup", biffbuild::numberRecord(0, 0, 7)},
                              {"dup", biffbuild::numberRecord(0, 0, 8)}});
}

TEST(AllSheets, ToAFolderEachSheetInAFileNamedFromItsNameAndAFailingSheetLeftOut) {
  TempFile file(namesBook());
  const std::string out = file.dir() + "/made/here/";  // made, with its parent
  const auto run = cellsift({"--all-sheets", "-o", out, file.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  const std::map<std::string, std::string> expected{
      {"Alpha.csv", "1\n"}, {"a_b.csv", "2\n"},      {"a_b-2.csv", "3\n"}, {"_hidden.csv", "dot\n"},
      {"_CON.csv", "5\n"},  {"tab_here.csv", "6\n"}, {"Dup.csv", "7\n"},   {"dup-2.csv", "8\n"}};
  EXPECT_EQ(tree(out), expected);
  const std::string where = "cellsift: " + file.path() + ": sheet 'Huge' (4 of 9) was not read:\n";
  EXPECT_EQ(run.err.rfind(where + "Error (standin:outOfMemory): ", 0), 0u) << run.err;
  EXPECT_EQ(clitest::lines(run.err).size(), 2u) << run.err;

  // Run again into the same folder: the files are replaced whole, no others made.
  const auto again = cellsift({"-q", "--all-sheets", "--format", "tsv", "-o", out, file.path()});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(tree(out).size(), 2 * expected.size());
  EXPECT_EQ(clitest::readFile(out + "a_b-2.tsv"), "3\n");
}

TEST(AllSheets, FileNamesAreTheSheetNamesInUtf8UnderEveryReading) {
  // Code page 1251: the name's bytes "Donn", 0xE9, "es" read "Donnйes".
  // A BIFF5 workbook, whose 8-bit texts are in its code page.
  biffbuild::StreamBuilder s;
  s.bof(biffbuild::kGlobals, biffbuild::kBof8, biffbuild::kVersion5);
  s.record(0x0042, biffbuild::Body().u16(1251).str())
      .boundSheet(
          "Donn\xE9"
          "es",
          false)
      .eof();
  s.sheet(biffbuild::kBof8, biffbuild::kVersion5).raw(biffbuild::numberRecord(0, 0, 1)).eof();
  TempFile file(s.bytes());
  const std::string name =
      "Donn\xD0\xB9"
      "es";
  struct Case {
    std::vector<std::string> options;
    std::string fileName;
  };
  const std::vector<Case> cases = {{{}, name + ".csv"},
                                   {{"--json"}, name + ".json"},
                                   {{"--exact"}, name + ".csv"},
                                   {{"--call"}, name + ".json"},
                                   {{"--call", "--raw-text"},
                                    "Donn\xE9"
                                    "es.json"}};
  for (const auto& c : cases) {
    const std::string out = file.dir() + "/out" + std::to_string(&c - cases.data()) + "/";
    std::vector<std::string> args = c.options;
    for (const std::string& arg : {std::string("--all-sheets"), std::string("-o"), out, file.path()})
      args.push_back(arg);
    const auto run = cellsift(args);
    EXPECT_EQ(run.status, 0) << run.err;
    const auto files = tree(out);
    ASSERT_EQ(files.size(), 1u) << c.fileName;
    EXPECT_EQ(files.begin()->first, c.fileName);
  }
  // The call's object keeps the name's bytes mapped one for one.
  const auto call = cellsift({"--call", "--all-sheets", file.path()});
  EXPECT_NE(call.out.find("\"sheet\": \"Donn\xC3\xA9"
                          "es\""),
            std::string::npos)
      << call.out;
  // The complete reading's JSON finds the sheet by its name in UTF-8, as CSV does.
  for (const char* form : {"--json", "--quiet"}) {
    const auto named = cellsift({form, file.path(), name});
    EXPECT_EQ(named.status, 0) << named.err;
  }
}

TEST(AllSheets, NamesThatDifferOnlyInCaseAreNumberedApartInEveryScript) {
  // Latin, Greek, Cyrillic capitals and small letters, Windows-1252 bytes in a BIFF5
  // workbook: "x\xE9" and "X\xC9" are xé and XÉ.
  biffbuild::StreamBuilder s;
  s.bof(biffbuild::kGlobals, biffbuild::kBof8, biffbuild::kVersion5);
  const std::vector<std::string> names = {"x\xE9", "X\xC9", "\xC6on", "\xE6ON", "\xDF", "Data", "data"};
  for (const auto& name : names) s.boundSheet(name, false);
  s.eof();
  for (size_t i = 0; i < names.size(); ++i)
    s.sheet(biffbuild::kBof8, biffbuild::kVersion5)
        .raw(biffbuild::numberRecord(0, 0, static_cast<double>(i)))
        .eof();
  TempFile file(s.bytes());
  const std::string out = file.dir() + "/out/";
  const auto run = cellsift({"--all-sheets", "-o", out, file.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::map<std::string, std::string> expected{{"x\xC3\xA9.csv", "0\n"},  {"X\xC3\x89-2.csv", "1\n"},
                                                    {"\xC3\x86on.csv", "2\n"}, {"\xC3\xA6ON-2.csv", "3\n"},
                                                    {"\xC3\x9F.csv", "4\n"},   {"Data.csv", "5\n"},
                                                    {"data-2.csv", "6\n"}};
  EXPECT_EQ(tree(out), expected);

  // Greek, Cyrillic and Vietnamese names in two-byte characters (BIFF8).
  biffbuild::StreamBuilder wide;
  wide.bof();
  const std::vector<std::string> utf16 = {"\xA3\x03", "\xC3\x03", "\x14\x04",
                                          "\x34\x04", "\xB6\x1E", "\xB7\x1E"};
  for (const auto& name : utf16) wide.boundSheetTwoByte(name);
  wide.eof();
  for (size_t i = 0; i < utf16.size(); ++i) wide.sheet().number(0, 0, static_cast<double>(i)).eof();
  TempFile wideFile(wide.bytes(), "wide.xls");
  const std::string wideOut = file.dir() + "/wide/";
  EXPECT_EQ(cellsift({"--all-sheets", "-o", wideOut, wideFile.path()}).status, 0);
  const std::map<std::string, std::string> wideExpected{
      {"\xCE\xA3.csv", "0\n"},   {"\xCF\x83-2.csv", "1\n"},   {"\xD0\x94.csv", "2\n"},
      {"\xD0\xB4-2.csv", "3\n"}, {"\xE1\xBA\xB6.csv", "4\n"}, {"\xE1\xBA\xB7-2.csv", "5\n"}};
  EXPECT_EQ(tree(wideOut), wideExpected);
}

TEST(AllSheets, ToStandardOutputAHeaderLineASheetAndJsonAnObjectALine) {
  TempFile file(biffbuild::workbook({{"First", biffbuild::numberRecord(0, 0, 1.5)},
                                     {"Huge", hugeSheet()},
                                     {"Caf\xE9", biffbuild::labelRecord(1, 1, "x")},
                                     {"First", biffbuild::numberRecord(0, 0, 9)}}));
  // The plug-in reads the last sheet of a name, for both sheets of that name.
  const auto csv = cellsift({"--exact", "--all-sheets", file.path()});
  EXPECT_EQ(csv.status, 1);
  EXPECT_EQ(csv.out, "==> First <==\n9\n==> Caf\xC3\xA9 <==\n,\n,x\n==> First <==\n9\n");
  EXPECT_EQ(clitest::lines(csv.err)[0],
            "cellsift: warning: sheets 1 and 4 share the name 'First'; the plug-in reads the last sheet of "
            "that name");
  const auto json = cellsift({"--all-sheets", "--call", file.path()});
  EXPECT_EQ(json.status, 1);
  const auto objects = clitest::lines(json.out);
  ASSERT_EQ(objects.size(), 4u) << json.out;
  const std::string file_ = "{\"file\": \"" + file.path() + "\", \"sheet\": ";
  EXPECT_EQ(objects[0].rfind(file_ + "\"First\", \"console\": \"\", \"error\": null, \"outputs\": [", 0), 0u);
  EXPECT_EQ(objects[1].rfind(file_ + "\"Huge\", \"console\": \"\", \"error\": {\"identifier\": "
                                     "\"standin:outOfMemory\"",
                             0),
            0u);
  // The sheet name's bytes mapped byte for byte, as every text of the object.
  EXPECT_EQ(objects[2].rfind(file_ + "\"Caf\xC3\xA9\", ", 0), 0u);
  EXPECT_EQ(json.err.rfind("cellsift: " + file.path() + ": sheet 'Huge' (2 of 4) was not read:\nError (", 0),
            0u)
      << json.err;
}

// Sheets that their names do not tell apart: an empty name, two sheets of one
// name (the second with a two-byte text, which the plug-in does not read), and
// a name of 200 letters of two UTF-8 bytes each, past the plug-in's 256-byte
// request. Sheet N holds N.
std::string lookalikesBook() {
  const std::string twoByteLabel =
      biffbuild::StreamBuilder()
          .record(0x0204,
                  biffbuild::Body().u16(0).u16(1).u16(15).u16(1).u8(1).bytes(std::string("w\0", 2)).str())
          .bytes();
  return biffbuild::workbook({{"", biffbuild::numberRecord(0, 0, 1)},
                              {"Dup", biffbuild::numberRecord(0, 0, 2)},
                              {"Other", biffbuild::numberRecord(0, 0, 3)},
                              {"Dup", biffbuild::numberRecord(0, 0, 4) + twoByteLabel},
                              {std::string(200, '\xE9'), biffbuild::numberRecord(0, 0, 5)}});
}

std::string repeated(const std::string& unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(SheetsByPlace, EachSheetItsOwnCellsWhateverItsName) {
  TempFile file(lookalikesBook());
  const std::string long200 = repeated("\xC3\xA9", 200);
  const std::string cells[] = {"1\n", "2\n", "3\n", "4,w\n", "5\n"};
  // Without a sheet: the first, whose name is empty.
  const auto first = cellsift({file.path()});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, cells[0]);
  for (size_t i = 0; i < 5; ++i) {
    const auto run = cellsift({"--sheet-index", std::to_string(i + 1), file.path()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, cells[i]) << "--sheet-index " << i + 1;
    EXPECT_EQ(run.err, "");
  }
  // By name: the first sheet of that name, as xlrd takes it; a name of any length.
  EXPECT_EQ(cellsift({file.path(), "Dup"}).out, cells[1]);
  EXPECT_EQ(cellsift({"--sheet", long200, file.path()}).out, cells[4]);

  const auto all = cellsift({"--all-sheets", file.path()});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out,
            "==>  <==\n1\n==> Dup <==\n2\n==> Other <==\n3\n==> Dup <==\n4,w\n==> " + long200 + " <==\n5\n");
  const std::string out = file.dir() + "/out/";
  EXPECT_EQ(cellsift({"--all-sheets", "-o", out, file.path()}).status, 0);
  const std::map<std::string, std::string> expected{{"_.csv", "1\n"},
                                                    {"Dup.csv", "2\n"},
                                                    {"Other.csv", "3\n"},
                                                    {"Dup-2.csv", "4,w\n"},
                                                    {repeated("\xC3\xA9", 100) + ".csv", "5\n"}};
  EXPECT_EQ(tree(out), expected);
}

// The plug-in keeps its rule: a name reads the last sheet of it (a warning says
// so), and an empty name cannot be asked for; its findings are of that sheet.
TEST(SheetsByPlace, TheExactReadingKeepsItsRuleAndItsNotes) {
  TempFile file(lookalikesBook());
  const std::string finding =
      "Skipping Unicode formatted string.\n"
      "cellsift: note: 1 text comes back empty because the plug-in does not read it (texts stored in "
      "two-byte (UTF-16) characters, RSTRING records, formula text results)\n";
  const auto second = cellsift({"--exact", "--sheet-index", "2", file.path()});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, "4,\n");
  EXPECT_EQ(
      second.err,
      "cellsift: warning: sheets 2 and 4 share the name 'Dup'; the plug-in reads the last sheet of that "
      "name\n" +
          finding);
  EXPECT_EQ(cellsift({"--exact", file.path(), "Dup"}).err, finding);
  const auto empty = cellsift({"--exact", "--sheet-index", "1", file.path()});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err,
            "cellsift: sheet 1 of " + file.path() + " has an empty name, which cannot be asked for\n");
}

TEST(ManyFiles, OneThatCannotBeReadIsReportedAndTheOthersGoOn) {
  TempFile first(biffbuild::workbook({{"One", biffbuild::numberRecord(0, 0, 1)}}), "book.xls");
  TempFile second(biffbuild::workbook({{"Two", biffbuild::numberRecord(0, 0, 2)}, {"Huge", hugeSheet()}}),
                  "book.xls");  // the same file name in another folder
  TempFile text("plain text\n", "notes.xls");
  const std::string missing = first.dir() + "/missing.xls";

  const auto names = cellsift({"--exact", "--names", first.path(), missing, second.path(), text.path()});
  EXPECT_EQ(names.status, 2);
  EXPECT_EQ(names.out, "==> " + first.path() + " <==\nOne\n==> " + second.path() + " <==\nTwo\nHuge\n");
  EXPECT_EQ(names.err,
            "cellsift: cannot open " + missing + ": No such file or directory\ncellsift: " + text.path() +
                " is a plain text file, not an .xls workbook (expected an OLE2 compound file or a BIFF "
                "stream)\n");

  // Under --json, one object a file, the file named in it.
  const auto json = cellsift({"--names", "--call", first.path(), second.path()});
  EXPECT_EQ(json.status, 0);
  const auto objects = clitest::lines(json.out);
  ASSERT_EQ(objects.size(), 2u) << json.out;
  EXPECT_EQ(objects[0].rfind("{\"file\": \"" + first.path() + "\", \"console\": \"\", \"error\": null, ", 0),
            0u);
  EXPECT_NE(objects[1].find("\"data\": [\"Two\", \"Huge\"]"), std::string::npos) << objects[1];

  // Into a folder: one subfolder a file, named from the file's name.
  const std::string out = first.dir() + "/out";
  const auto all =
      cellsift({"--exact", "-q", "--all-sheets", "-o", out, first.path(), missing, second.path()});
  EXPECT_EQ(all.status, 2);  // the worst: a file that cannot be read, over a sheet that failed
  EXPECT_EQ(tree(out),
            (std::map<std::string, std::string>{{"book/One.csv", "1\n"}, {"book-2/Two.csv", "2\n"}}));
  EXPECT_NE(all.err.find("cellsift: cannot open " + missing), std::string::npos) << all.err;
  EXPECT_NE(all.err.find(": sheet 'Huge' (2 of 2) was not read:"), std::string::npos) << all.err;

  // Without the unreadable file the worst is the failed sheet; to standard
  // output the headers name the file.
  const auto two = cellsift({"--exact", "-q", "--all-sheets", first.path(), second.path()});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.out, "==> " + first.path() + ": One <==\n1\n==> " + second.path() + ": Two <==\n2\n");
  const auto good = cellsift({"--exact", "--all-sheets", "--names", first.path()});
  EXPECT_EQ(good.status, 2);
}

// Every real workbook: --all-sheets to standard output is, sheet by sheet, the
// header line and what the command gives for that sheet alone (which the corpus
// tests hold against xlrd); into a folder, the same bytes in a file a sheet.
TEST(Corpus, AllSheetsGivesEachSheetAsItComesAlone) {
  const fs::path dir = CELLSIFT_CORPUS_DIR;
  if (!fs::is_directory(dir))
    GTEST_SKIP() << "no corpus at " << CELLSIFT_CORPUS_DIR << " (../shared is absent)";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".xls" || ext == ".XLS" || ext == ".xlw") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 30u);
  size_t sheetsSeen = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    const auto all = cellsift({"-q", "--all-sheets", path.string()});
    const auto list = cellsift({"-q", "--names", path.string()});
    std::string expected;
    int worst = list.status;
    if (list.status == 0 && !list.out.empty()) {
      for (const auto& name : clitest::lines(list.out)) {
        const auto one = cellsift({"-q", "--", path.string(), name});
        worst = std::max(worst, one.status);
        if (one.status == 0) expected += "==> " + name + " <==\n" + one.out;
        ++sheetsSeen;
      }
    } else if (list.status == 0) {  // one sheet, no list: as the file alone gives it
      const auto one = cellsift({"-q", path.string()});
      worst = one.status;
      if (one.status == 0) expected = "==> " + path.stem().string() + " <==\n" + one.out;
    }
    EXPECT_EQ(all.status, worst);
    EXPECT_EQ(all.out, expected);
  }
  EXPECT_GT(sheetsSeen, 80u);

  // Into a folder: names from the real sheet names.
  TempFile place("", "unused");
  const std::string out = place.dir() + "/sheets/";
  const auto pivot = cellsift({"-q", "--all-sheets", "-o", out, (dir / "pivot_table_test.xls").string()});
  EXPECT_EQ(pivot.status, 0) << pivot.err;
  const auto made = tree(out);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : made) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"Data.csv", "PTCompact.csv", "PTOutline.csv", "PTTabular.csv"}));
  EXPECT_EQ(made.at("Data.csv"), cellsift({(dir / "pivot_table_test.xls").string(), "Data"}).out);
}

}  // namespace

namespace {

// Past 256 sheets: the complete reading lists and reads them all; the exact one
// lists 256 and says what it leaves out.
TEST(WholeWorkbooks, EverySheetPastThePluginsLimit) {
  std::vector<biffbuild::SheetPlan> sheets;
  for (int i = 0; i < 300; ++i) sheets.push_back({"S" + std::to_string(i), biffbuild::numberRecord(0, 0, i)});
  TempFile file(biffbuild::workbook(sheets));
  const auto names = cellsift({"--names", file.path()});
  EXPECT_EQ(names.status, 0);
  EXPECT_EQ(clitest::lines(names.out).size(), 300u);
  EXPECT_EQ(cellsift({file.path(), "S299"}).out, "299\n");
  const auto exact = cellsift({"--exact", "--names", file.path()});
  EXPECT_EQ(clitest::lines(exact.out).size(), 256u);
  EXPECT_EQ(
      exact.err,
      "cellsift: note: the plug-in lists at most 256 sheets, and this workbook has 300: the last 44 are "
      "left out; cellsift lists and reads them all without --exact\n");
}

}  // namespace
