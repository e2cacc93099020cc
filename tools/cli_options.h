// The command line of cellsift.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class Format { Csv, Tsv, Json, Table };

struct Options {
  std::vector<std::string> files;      // one, or several with --all-sheets or --names
  std::optional<std::string> sheet;    // --sheet NAME, or the second positional argument
  std::optional<unsigned> sheetIndex;  // --sheet-index N, from 1
  bool names = false;
  bool allSheets = false;  // --all-sheets: every sheet of the list, one call each
  Format format = Format::Csv;
  std::optional<std::string> outputPath;  // -o FILE (a folder with --all-sheets)
  std::optional<std::string> pluginPath;  // --plugin PATH
  int outputs = 2;                        // --outputs N
  bool rawText = false;
  bool quiet = false;
  bool dumpStream = false;
  bool summary = false;  // --summary: grid sizes, counts and the sum instead of the cells
  bool help = false;
  bool version = false;
};

// Parses argv[1..]. Returns the reason when the command line is wrong.
std::optional<std::string> parseOptions(const std::vector<std::string>& args, Options& options);

extern const char kHelpText[];
extern const char kUsageLine[];

}  // namespace cli
