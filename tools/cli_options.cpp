#include "cli_options.h"

#include <charconv>
#include <string_view>

namespace cli {

const char kUsageLine[] =
    "usage: cellsift [OPTIONS] FILE [SHEET]\n"
    "       cellsift [OPTIONS] --all-sheets|--names FILE...\n";

const char kHelpText[] =
    "usage: cellsift [OPTIONS] FILE [SHEET]\n"
    "       cellsift [OPTIONS] --all-sheets|--names FILE...\n"
    "\n"
    "Prints a sheet of an Excel .xls workbook (BIFF2 to BIFF8) as CSV, TSV, JSON or\n"
    "a table. FILE is an .xls file: an OLE2 compound file with a 'Workbook' or\n"
    "'Book' stream, or a bare BIFF stream (BIFF2-4 files are one); '-' reads\n"
    "standard input. Without a sheet, a BIFF5-8 workbook gives its sheet names,\n"
    "one a line; a BIFF2-4 file holds one sheet, which is printed (a BIFF4\n"
    "workbook gives its first sheet only).\n"
    "\n"
    "Choosing what to read:\n"
    "  SHEET, --sheet NAME   the sheet of that name (exact, case counts)\n"
    "  --sheet-index N       the N-th sheet of the sheet list, from 1\n"
    "  --names               list the sheet names, one a line\n"
    "  --all-sheets          every sheet of the sheet list, in order, one call each;\n"
    "                        without -o the sheets follow each other on standard\n"
    "                        output, each after a line '==> SHEET <==' (JSON: one\n"
    "                        object a line); a sheet that fails is reported and the\n"
    "                        others still come out (exit status 1)\n"
    "\n"
    "Several files (with --all-sheets or --names): each is read in turn; one that\n"
    "cannot be read is reported and the others go on; the exit status is the worst.\n"
    "Headers then name the file too: '==> FILE: SHEET <==', '==> FILE <=='.\n"
    "\n"
    "Output:\n"
    "  --format FORMAT       csv (default), tsv, json or table\n"
    "  --json                the same as --format json: the plug-in's exact call\n"
    "                        and result as one JSON object\n"
    "  -o, --output FILE     write to FILE instead of standard output, whole or not\n"
    "                        at all: a run that fails leaves FILE as it was; FILE\n"
    "                        may not be the input file\n"
    "  -o DIR/               with --all-sheets: a folder (made if missing), one file\n"
    "                        a sheet, named from the sheet name made safe: SHEET.csv\n"
    "                        (.tsv; .txt for a table or --summary; .json); with\n"
    "                        several files, a subfolder a file, named from its name\n"
    "  --raw-text            texts and sheet names as the workbook's bytes, not\n"
    "                        converted from its code page to UTF-8\n"
    "  -q, --quiet           leave out the notes on standard error: the plug-in's\n"
    "                        console notes (a repeated one is shown once, with its\n"
    "                        count) and cellsift's own notes on what comes back\n"
    "                        empty and why, or what a refusal means\n"
    "  --dump-stream         write the BIFF workbook stream itself and stop\n"
    "  --summary             print what the sheet holds instead of its cells: the\n"
    "                        grid sizes, the count of numbers and of texts, and\n"
    "                        the sum of the numbers\n"
    "\n"
    "The plug-in:\n"
    "  --plugin PATH         the plug-in module to load (default: cellsift.voka64\n"
    "                        beside this program)\n"
    "  --outputs N           the number of outputs to ask the plug-in for, 0 to 16\n"
    "                        (default 2; above 2 the plug-in answers with its\n"
    "                        usage line)\n"
    "\n"
    "  -h, --help            this text\n"
    "  --version             the version\n"
    "  --                    ends the options (a sheet name may begin with '-')\n"
    "\n"
    "Exit status: 0 when the plug-in's call returned, 1 when the plug-in raised an\n"
    "error (printed as \"Error (IDENTIFIER): MESSAGE\"), 2 for a wrong command line,\n"
    "a file that cannot be read as a workbook (or changed while it was read), or an\n"
    "output that cannot be written; of several sheets or files, the worst. A folder\n"
    "of thousands of workbooks is a job for xargs -P or GNU parallel: see\n"
    "docs/cellsift.md for how, and for the details.\n";

namespace {

std::optional<std::string> parseCount(std::string_view text, long low, long high, long& out) {
  long value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || value < low ||
      value > high)
    return "not a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ": '" +
           std::string(text) + "'";
  out = value;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> parseOptions(const std::vector<std::string>& args, Options& options) {
  std::vector<std::string> positional;
  bool jsonFlag = false;
  std::optional<Format> format;
  std::optional<std::string> sheetOption;
  bool optionsEnded = false;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // --name=value or --name value
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    }
    auto value = [&](std::string& out) -> std::optional<std::string> {
      if (inlineValue) {
        out = *inlineValue;
        return std::nullopt;
      }
      if (i + 1 >= args.size()) return "option " + name + " needs a value";
      out = args[++i];
      return std::nullopt;
    };
    auto noValue = [&]() -> std::optional<std::string> {
      if (inlineValue) return "option " + name + " takes no value";
      return std::nullopt;
    };

    std::optional<std::string> problem;
    std::string v;
    if (name == "-h" || name == "--help") {
      problem = noValue();
      options.help = true;
    } else if (name == "--version") {
      problem = noValue();
      options.version = true;
    } else if (name == "--json") {
      problem = noValue();
      jsonFlag = true;
    } else if (name == "--names") {
      problem = noValue();
      options.names = true;
    } else if (name == "--all-sheets") {
      problem = noValue();
      options.allSheets = true;
    } else if (name == "--raw-text") {
      problem = noValue();
      options.rawText = true;
    } else if (name == "-q" || name == "--quiet") {
      problem = noValue();
      options.quiet = true;
    } else if (name == "--dump-stream") {
      problem = noValue();
      options.dumpStream = true;
    } else if (name == "--summary") {
      problem = noValue();
      options.summary = true;
    } else if (name == "--sheet") {
      problem = value(v);
      if (!problem) {
        if (sheetOption) problem = "--sheet given twice";
        sheetOption = v;
      }
    } else if (name == "--sheet-index") {
      problem = value(v);
      long n = 0;
      if (!problem) problem = parseCount(v, 1, 65535, n);
      if (!problem) options.sheetIndex = static_cast<unsigned>(n);
      if (problem && problem->rfind("not a", 0) == 0) problem = "--sheet-index: " + *problem;
    } else if (name == "--format") {
      problem = value(v);
      if (!problem) {
        if (v == "csv") {
          format = Format::Csv;
        } else if (v == "tsv") {
          format = Format::Tsv;
        } else if (v == "json") {
          format = Format::Json;
        } else if (v == "table") {
          format = Format::Table;
        } else {
          problem = "--format: unknown format '" + v + "' (csv, tsv, json or table)";
        }
      }
    } else if (name == "-o" || name == "--output") {
      problem = value(v);
      if (!problem) {
        if (v.empty()) problem = "option " + name + " needs a file name";
        options.outputPath = v;
      }
    } else if (name == "--plugin") {
      problem = value(v);
      if (!problem) {
        if (v.empty()) problem = "option --plugin needs a path";
        options.pluginPath = v;
      }
    } else if (name == "--outputs") {
      problem = value(v);
      long n = 0;
      if (!problem) problem = parseCount(v, 0, 16, n);
      if (!problem) options.outputs = static_cast<int>(n);
      if (problem && problem->rfind("not a", 0) == 0) problem = "--outputs: " + *problem;
    } else {
      problem = "unknown option '" + arg + "'";
    }
    if (problem) return problem;
  }

  if (options.help || options.version) return std::nullopt;

  if (jsonFlag) {
    if (format && *format != Format::Json) return "--json and --format disagree";
    format = Format::Json;
  }
  if (format) options.format = *format;
  if (options.summary && options.format == Format::Json) return "--summary and --json exclude each other";

  if (positional.empty()) return "no FILE given";
  const bool manyFiles = options.names || options.allSheets;
  if (!manyFiles && positional.size() > 2)
    return "too many arguments (FILE and at most one SHEET; several FILEs with --all-sheets or --names)";
  if (!manyFiles && positional.size() == 2) {
    if (sheetOption) return "a sheet is named twice (SHEET and --sheet)";
    sheetOption = positional.back();
    positional.pop_back();
  }
  options.files = positional;
  options.sheet = sheetOption;
  if (options.sheet && options.sheetIndex) return "--sheet-index and a sheet name exclude each other";
  if (options.names && options.allSheets) return "--names and --all-sheets exclude each other";
  if (options.names && (options.sheet || options.sheetIndex))
    return "--names reads no sheet; leave out the sheet";
  if (options.allSheets && (options.sheet || options.sheetIndex))
    return "--all-sheets reads every sheet; leave out the sheet";
  if (options.dumpStream && (options.allSheets || options.names))
    return "--dump-stream writes one stream; leave out --all-sheets and --names";
  return std::nullopt;
}

}  // namespace cli
