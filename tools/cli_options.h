// The command line of cellsift.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class Format { Csv, Tsv, Json, Table };

// Which reading a run makes: the complete one (every cell with its kind, the
// command's own), the exact one (the plug-in's call through the loaded module,
// as its host makes it), or the exact call written as one JSON object.
enum class Reading { Complete, Exact, Call };

// How the complete reading writes a date: ISO 8601, or its serial number.
enum class DateForm { Iso, Serial };

struct Options {
  std::vector<std::string> files;      // one, or several with --all-sheets or --names
  std::optional<std::string> sheet;    // --sheet NAME, or the second positional argument
  std::optional<unsigned> sheetIndex;  // --sheet-index N, from 1
  bool names = false;
  bool allSheets = false;       // --all-sheets: every sheet of the list, one call each
  Format format = Format::Csv;  // --call: Json, the call's object
  Reading reading = Reading::Complete;
  DateForm dates = DateForm::Iso;
  std::optional<std::string> outputPath;  // -o FILE (a folder with --all-sheets)
  std::optional<std::string> pluginPath;  // --plugin PATH
  int outputs = 2;                        // --outputs N
  bool rawText = false;
  bool quiet = false;
  bool dumpStream = false;
  bool summary = false;   // --summary: grid sizes, counts and the sum instead of the cells
  bool details = false;   // --details: with --json, what the sheet holds beyond its values
  bool formulas = false;  // --formulas: a formula's text in place of its value (CSV, TSV, the table)
  bool shown = false;     // --shown: numbers, dates, truth values and errors as their formats show them
  std::optional<std::string> password;      // --password PASSWORD
  std::optional<std::string> passwordFile;  // --password-file FILE ("-": standard input)
  bool exact() const { return reading != Reading::Complete; }
  bool help = false;
  bool version = false;
};

// Parses argv[1..]. Returns the reason when the command line is wrong.
std::optional<std::string> parseOptions(const std::vector<std::string>& args, Options& options);

extern const char kHelpText[];
extern const char kUsageLine[];

}  // namespace cli
