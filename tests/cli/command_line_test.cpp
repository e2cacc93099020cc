// The command line: usage errors, unreadable files, the plug-in's errors, and
// the exit statuses that go with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_runner.h"
#include "support/stream_builder.h"

namespace {

using clitest::cellsift;
using clitest::TempFile;

// Each sheet holds one number at its first cell, 1, 2 or 3 in sheet order, so a printed number
// tells which sheet was read. The name "-dash" looks like an option on purpose:
// DoubleDashLetsASheetNameBeginWithADash depends on it.
std::string book() {
  return biffbuild::workbook({{"Alpha", biffbuild::numberRecord(0, 0, 1)},
                              {"-dash", biffbuild::numberRecord(0, 0, 2)},
                              {"Gamma", biffbuild::numberRecord(0, 0, 3)}});
}

struct UsageCase {
  std::vector<std::string> args;  // "@" stands for the workbook's path
  const char* message;            // the first line on standard error
};

// Compares the whole of standard error, so a second reason or a stray warning fails the test just
// as a wrong message does, and requires that nothing reached standard output.
TEST(CommandLine, UsageErrorsExitTwoWithOneReasonAndTheUsageLine) {
  TempFile file(book());
  // Some cases break more than one rule, which fixes what is reported first: "--sheet" alone also
  // lacks a FILE, yet the missing value is the reason expected. The index cases cover both a
  // number below the range ("0") and digits with a tail ("2x").
  const UsageCase cases[] = {
      {{}, "cellsift: no FILE given"},
      {{"--frobnicate", "@"}, "cellsift: unknown option '--frobnicate'"},
      {{"@", "Alpha", "extra"},
       "cellsift: too many arguments (FILE and at most one SHEET; several FILEs with --all-sheets or "
       "--names)"},
      {{"--sheet"}, "cellsift: option --sheet needs a value"},
      {{"--sheet", "Alpha", "@", "Alpha"}, "cellsift: a sheet is named twice (SHEET and --sheet)"},
      {{"--sheet-index", "0", "@"}, "cellsift: --sheet-index: not a whole number from 1 to 65535: '0'"},
      {{"--sheet-index", "2x", "@"}, "cellsift: --sheet-index: not a whole number from 1 to 65535: '2x'"},
      {{"--sheet-index", "1", "@", "Alpha"}, "cellsift: --sheet-index and a sheet name exclude each other"},
      {{"--names", "--sheet", "Alpha", "@"}, "cellsift: --names reads no sheet; leave out the sheet"},
      {{"--all-sheets", "--sheet-index", "2", "@"},
       "cellsift: --all-sheets reads every sheet; leave out the sheet"},
      {{"--all-sheets", "--names", "@"}, "cellsift: --names and --all-sheets exclude each other"},
      {{"--all-sheets", "--dump-stream", "@"},
       "cellsift: --dump-stream writes one stream; leave out --all-sheets and --names"},
      {{"--format", "xml", "@"}, "cellsift: --format: unknown format 'xml' (csv, tsv, json or table)"},
      {{"--json", "--format", "csv", "@"}, "cellsift: --json and --format disagree"},
      {{"--outputs", "-1", "@"}, "cellsift: --outputs: not a whole number from 0 to 16: '-1'"},
      {{"--quiet=yes", "@"}, "cellsift: option --quiet takes no value"},
  };
  for (const auto& c : cases) {
    // The cases are constant and the temporary path is known only at run time, so "@" is replaced
    // in a copy.
    std::vector<std::string> args = c.args;
    for (auto& a : args) {
      if (a == "@") a = file.path();
    }
    // All cases share the expectations below; the trace names the one that failed.
    SCOPED_TRACE(c.message);
    const auto run = cellsift(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string(c.message) +
                           "\nusage: cellsift [OPTIONS] FILE [SHEET]\n"
                           "       cellsift [OPTIONS] --all-sheets|--names FILE...\n"
                           "Try 'cellsift --help' for more.\n");
  }
}

TEST(CommandLine, HelpAndVersionExitZero) {
  const auto help = cellsift({"--help"});
  EXPECT_EQ(help.status, 0);
  // A backward search from position 0 can match only there, so this asks whether the help begins
  // with the usage line. The same idiom is used in the tests below.
  EXPECT_EQ(help.out.rfind("usage: cellsift [OPTIONS] FILE [SHEET]\n", 0), 0u);
  for (const char* option :
       {"--names", "--all-sheets", "-o DIR/", "--sheet NAME", "--sheet-index N", "--format FORMAT",
        "-o, --output FILE", "--raw-text", "--quiet", "--plugin PATH", "--outputs N", "--json", "--version"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  const auto version = cellsift({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("cellsift ") + CELLSIFT_VERSION_TEXT + "\n");
}

TEST(CommandLine, UnreadableFilesExitTwoNamingTheFileAndTheReason) {
  // One temporary file serves all three cases: a name that does not exist in its folder, the
  // folder itself, and the file with no bytes in it.
  TempFile empty("");
  struct Case {
    std::string path;
    std::string err;
  };
  const Case cases[] = {
      {empty.dir() + "/missing.xls",
       "cellsift: cannot open " + empty.dir() + "/missing.xls: No such file or directory\n"},
      {empty.dir(), "cellsift: cannot read " + empty.dir() + ": it is a directory, not a workbook file\n"},
      {empty.path(), "cellsift: " + empty.path() +
                         " is empty; expected an .xls workbook (an OLE2 compound file or a BIFF stream)\n"},
  };
  for (const auto& c : cases) {
    const auto run = cellsift({c.path});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(CommandLine, APlugInThatCannotBeLoadedExitsTwo) {
  TempFile file(book());
  const auto missing = cellsift({"--exact", "--plugin", file.dir() + "/none.voka64", file.path()});
  EXPECT_EQ(missing.status, 2);
  // Only the beginning is compared here, which leaves the loader's own reason after the colon
  // open; the full text is printed if the beginning differs. The file without the export, below,
  // has its whole line compared.
  EXPECT_EQ(missing.err.rfind("cellsift: cannot load the plug-in " + file.dir() + "/none.voka64: ", 0), 0u)
      << missing.err;
  const auto notPlugin = cellsift({"--exact", "--plugin", CELLSIFT_NOT_A_PLUGIN, file.path()});
  EXPECT_EQ(notPlugin.status, 2);
  EXPECT_EQ(notPlugin.err, std::string("cellsift: cannot load the plug-in ") + CELLSIFT_NOT_A_PLUGIN +
                               ": it has no export named vokFunction\n");
  // The default is the plug-in beside the command; naming it changes nothing.
  const auto named = cellsift({"--exact", "--names", "--plugin", CELLSIFT_PLUGIN_FILE, file.path()});
  // The same call without --plugin, so equal output shows that both ways reach a plug-in that
  // gives the same names.
  const auto byDefault = cellsift({"--exact", "--names", file.path()});
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(named.out, "Alpha\n-dash\nGamma\n");
  EXPECT_EQ(named.out, byDefault.out);
}

TEST(CommandLine, ARefusalExitsOneInTheCommandsWordsAndInTheHostsUnderExact) {
  TempFile file(book());
  const auto run = cellsift({file.path(), "Delta"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  // Shared by both readings: the plain run prints it as the error itself, the --exact run as a
  // note after the host's error line.
  const std::string sheets = " has no sheet 'Delta'; its 3 sheets are 'Alpha', '-dash', 'Gamma'\n";
  EXPECT_EQ(run.err, "cellsift: " + file.path() + sheets);
  const auto exact = cellsift({"--exact", file.path(), "Delta"});
  EXPECT_EQ(exact.status, 1);
  EXPECT_EQ(exact.err,
            "Error (Corvane:gridfetch:FormatError): Requested sheet: 'Delta' not found.\ncellsift: note: " +
                file.path() + sheets);
  // No output file is left behind by a failed call.
  const std::string target = file.dir() + "/out.csv";
  // The target is in the temporary file's own folder, which exists, so the missing sheet is the
  // only cause of failure.
  const auto toFile = cellsift({"-o", target, file.path(), "Delta"});
  EXPECT_EQ(toFile.status, 1);
  EXPECT_FALSE(clitest::exists(target));
}

TEST(CommandLine, ASheetThatIsNotThereIsToldWhichSheetsThereAre) {
  std::vector<biffbuild::SheetPlan> plans;
  // Eleven sheets, one more than the ten names the message lists, so c11 is replaced by "..." and
  // the hint about --names. The second name holds the single Latin-1 byte E9, which is expected
  // back as the UTF-8 pair C3 A9.
  for (const char* name : {"Data", "X\xE9", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10", "c11"})
    plans.push_back({name, biffbuild::numberRecord(0, 0, 1)});
  TempFile many(biffbuild::workbook(plans));
  // A second workbook whose path is passed where a sheet name belongs, as happens when two files
  // are given without --all-sheets or --names.
  TempFile other(book(), "other.xls");
  const std::string error = "Error (Corvane:gridfetch:FormatError): Requested sheet: '";
  const std::string sheets =
      "; its 11 sheets are 'Data', 'X\xC3\xA9', 'c3', 'c4', 'c5', 'c6', 'c7', 'c8', 'c9', 'c10', ... "
      "(--names "
      "lists them all)";
  struct Case {
    std::string asked;
    std::string tail;  // after the list of sheets
  };
  // "DATA" needs only ASCII letters matched without case. "x\xC3\x89" is a small x and a capital E
  // with acute accent in UTF-8, so matching it to the second sheet needs case folding beyond
  // ASCII. The hint adds to the refusal: the sheet is still not read and the status stays 1.
  const std::vector<Case> cases = {
      {"Nope", "\n"},
      {"DATA", "; 'Data' differs only in case\n"},
      {"x\xC3\x89", "; 'X\xC3\xA9' differs only in case\n"},
      {other.path(), "\ncellsift: note: '" + other.path() +
                         "' is a file: several files are read with --all-sheets or --names\n"},
  };
  for (const std::string reading : {"--dates=iso", "--exact"}) {
    // The complete reading's error is the line of the sheets; the exact
    // reading's is the host's, the line a note after it.
    const bool exact = reading == "--exact";
    for (const auto& c : cases) {
      const auto run = cellsift({reading, many.path(), c.asked});
      EXPECT_EQ(run.status, 1);
      // Traced for "Nope": with --exact the host's "'Nope' not found." comes first and the line of
      // sheets follows after "cellsift: note: "; otherwise that line starts directly with
      // "cellsift: ". The tail ends both forms.
      EXPECT_EQ(run.err,
                (exact ? error + c.asked + "' not found.\ncellsift: note: " : std::string("cellsift: ")) +
                    many.path() + " has no sheet '" + c.asked + "'" + sheets + c.tail)
          << reading;
    }
  }
  // -q drops the note, so only the host's line is left under --exact. In the complete reading the
  // line of sheets is the error itself, and it stays.
  EXPECT_EQ(cellsift({"-q", "--exact", many.path(), "Nope"}).err, error + "Nope' not found.\n");
  EXPECT_EQ(cellsift({"-q", many.path(), "Nope"}).err,
            "cellsift: " + many.path() + " has no sheet 'Nope'" + sheets + "\n");
}

TEST(CommandLine, AHostErrorExitsOneLikeThePlugInsOwn) {
  // A single-sheet stream of three records whose one cell sits at row 65535,
  // column 65535: its grids would need 32 GiB, past the host's limit for one call.
  biffbuild::StreamBuilder s;
  s.bof(biffbuild::kWorksheet, 0x0409, 0);
  // Rows and columns count from 0, so this cell stretches the sheet to 65536 by 65536, which is
  // 2^32 cells; at 8 bytes a number that makes the 32 GiB.
  s.number(65535, 65535, 1);
  s.eof();
  TempFile file(s.bytes());
  const auto run = cellsift({"--exact", file.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("Error (standin:outOfMemory): ", 0), 0u) << run.err;
  // Exactly one line: no note follows this error, unlike the one for a missing sheet.
  EXPECT_EQ(clitest::lines(run.err).size(), 1u) << run.err;
  // With --call the error is part of the JSON on standard output, while the exit status is still
  // 1.
  const auto json = cellsift({"--call", file.path()});
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"error\": {\"identifier\": \"standin:outOfMemory\", "), std::string::npos)
      << json.out;
}

TEST(CommandLine, ThePlugInsUsageLineExitsZero) {
  TempFile file(book());
  // Three outputs lie within the 0 to 16 that the command accepts, but the plug-in's usage names
  // only two, so its usage line is the answer. It goes to standard error and counts as success.
  const auto run = cellsift({"--exact", "--outputs", "3", file.path(), "Alpha"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "usage: [numericData, stringData] = cellsift(biffvector [,'sheetName'])\n");
}

TEST(CommandLine, DoubleDashLetsASheetNameBeginWithADash) {
  TempFile file(book());
  const auto run = cellsift({"--", file.path(), "-dash"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "2\n");
  // Without "--" the same word is taken as an option and ends in a usage error, before any sheet
  // is looked up.
  const auto asOption = cellsift({file.path(), "-dash"});
  EXPECT_EQ(asOption.status, 2);
  EXPECT_EQ(asOption.err.rfind("cellsift: unknown option '-dash'", 0), 0u);
}

TEST(CommandLine, OutputFileAndStandardInput) {
  TempFile file(book());
  const std::string target = file.dir() + "/gamma.csv";
  // Standard output must stay empty here, since the result goes to the file alone.
  const auto run = cellsift({"-o", target, "--sheet", "Gamma", file.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(clitest::readFile(target), "3\n");
  const auto unwritable = cellsift({"-o", file.dir() + "/no/such/dir.csv", file.path(), "Gamma"});
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_EQ(unwritable.err,
            "cellsift: cannot write " + file.dir() + "/no/such/dir.csv: No such file or directory\n");
  // A write that fails is reported.
  const auto full = cellsift({"-o", "/dev/full", file.path(), "Gamma"});
  // On Linux every write to /dev/full fails for want of space. The output is only "3\n", so with
  // buffering the failure may not show until the flush, and the command must notice it there too.
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "cellsift: cannot write /dev/full: No space left on device\n");
  // "-" reads standard input.
  const auto piped = cellsift({"-", "Alpha"}, {}, file.path());
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, "1\n");
  // With no input named, the runner connects /dev/null, which ends at once and so counts as empty
  // input.
  const auto nothing = cellsift({"-", "Alpha"});
  EXPECT_EQ(nothing.status, 2);
  EXPECT_EQ(nothing.err,
            "cellsift: standard input is empty; expected an .xls workbook (an OLE2 compound file or a "
            "BIFF stream)\n");
}

}  // namespace
