#include "cli_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <functional>
#include <string_view>
#include <utility>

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
    "standard input. Without a sheet, the first sheet is printed (--names lists\n"
    "the sheet names); a BIFF2-3 file (or a BIFF4 one of one sheet) holds one\n"
    "sheet.\n"
    "\n"
    "The reading: by default every cell comes out with its kind: numbers, dates,\n"
    "durations (elapsed time, [h]:mm:ss, written in their format's form: 295:12:00),\n"
    "texts (UTF-8, from every text layout and code page), truth values and errors.\n"
    "  --exact               read as the plug-in does in its host, through the\n"
    "                        loaded module: numbers and one-byte texts only, dates\n"
    "                        as serial numbers, texts in the workbook's code page;\n"
    "                        the notes say what that reading leaves out\n"
    "  --call                the plug-in's exact call and result as one JSON object\n"
    "                        (its console, error and outputs as they are)\n"
    "\n"
    "Choosing what to read:\n"
    "  SHEET, --sheet NAME   the sheet of that name (exact, case counts); of several\n"
    "                        of one name the first (--exact, --call: the last)\n"
    "  --sheet-index N       the N-th sheet of the sheet list, from 1, whatever its\n"
    "                        name\n"
    "  --names               list the sheet names, one a line (--json: one object);\n"
    "                        --format table and --json mark the hidden ones\n"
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
    "  --json                the same as --format json: one object a sheet on one\n"
    "                        line: {\"file\", \"sheet\", \"rows\", \"cols\", \"cells\"}, the\n"
    "                        cells an array of rows of values: null, a number, a\n"
    "                        string, true/false, {\"error\": \"#N/A\"},\n"
    "                        {\"date\": \"2006-02-01\", \"serial\": 38749} or\n"
    "                        {\"duration\": \"295:12:00\", \"serial\": 12.3}\n"
    "  --shown               every number, date, truth value and error as the\n"
    "                        spreadsheet shows it, through its cell's number format\n"
    "                        (1,234.50, 12%, (42.00), 3/4, Mon 5 Jun 2017, TRUE);\n"
    "                        with --json a \"shown\" text beside each cell's value:\n"
    "                        {\"number\": 1234.5, \"shown\": \"1,234.50\"}\n"
    "  --details             with --json: what the sheet holds beyond its values,\n"
    "                        after the cells: \"formulas\" (their text by cell),\n"
    "                        \"merged\", \"state\", \"hidden_rows\", \"hidden_cols\",\n"
    "                        \"notes\", \"links\" (each left out when empty)\n"
    "  --formulas            CSV, TSV or the table: a formula's text (=SUM(A1:A3),\n"
    "                        an array formula's {=...}) in place of its value; with\n"
    "                        --shown the other cells are shown, a formula's cell\n"
    "                        still gives its text\n"
    "  --dates FORM          iso (default): dates as 2006-02-01, 13:45:00 or\n"
    "                        2006-02-01T13:45:00; serial: their serial numbers (and\n"
    "                        the durations')\n"
    "  -o, --output FILE     write to FILE instead of standard output, whole or not\n"
    "                        at all: a run that fails leaves FILE as it was; FILE\n"
    "                        may not be the input file\n"
    "  -o DIR/               with --all-sheets: a folder (made if missing), one file\n"
    "                        a sheet, named from the sheet name made safe: SHEET.csv\n"
    "                        (.tsv; .txt for a table or --summary; .json); with\n"
    "                        several files, a subfolder a file, named from its name\n"
    "  --raw-text            with --exact: texts and sheet names as the workbook's\n"
    "                        bytes, not converted from its code page to UTF-8\n"
    "  -q, --quiet           leave out the notes on standard error: what cellsift\n"
    "                        cannot read, and with --exact the plug-in's console\n"
    "                        notes (a repeated one is shown once, with its count)\n"
    "                        and what that reading leaves out, or what a refusal\n"
    "                        means\n"
    "  --dump-stream         write the BIFF workbook stream itself and stop\n"
    "  --summary             print what the sheet holds instead of its cells: the\n"
    "                        grid size, the count of each kind of cell and the sum\n"
    "                        of the numbers (with --exact: the grid sizes, the\n"
    "                        count of numbers and of texts, and their sum)\n"
    "\n"
    "Encrypted workbooks (XOR obfuscation, RC4, RC4 CryptoAPI): the default password\n"
    "VelvetSweatshop (of a workbook protected only against writing) is tried first,\n"
    "then the one given; without one, cellsift asks for it when standard input is a\n"
    "terminal. --exact and --call refuse an encrypted workbook.\n"
    "  --password-file FILE  the password: the first line of FILE ('-': standard\n"
    "                        input), without its line end\n"
    "  --password PASSWORD   the password on the command line, where other users of\n"
    "                        the machine can see it: prefer --password-file\n"
    "\n"
    "The plug-in (with --exact or --call):\n"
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
    "Exit status: 0 when the sheet was read, 1 when the reading refused the workbook\n"
    "or the sheet (one line saying why; with --exact, the plug-in's \"Error\n"
    "(IDENTIFIER): MESSAGE\"), the compound file is damaged or cut short, or the\n"
    "stream ends before the sheet's end (what comes before the cut is written), 2\n"
    "for a wrong command line, a file that cannot be read or is no workbook (or\n"
    "changed while it was read), an encrypted workbook that no password given opens,\n"
    "or an output that cannot be written, 3 when the\n"
    "system gave no more memory; of several sheets or files, the worst. A folder\n"
    "of thousands of workbooks is a job for xargs -P or GNU parallel: see\n"
    "docs/cellsift.md for how, and for the details.\n";

namespace {

// A command line found wrong, with the reason as the command gives it. Thrown
// from the options' callbacks, which CLI11 runs in the order of the command
// line, so that the first fault is the one reported.
struct Wrong {
  std::string reason;
};

// TEXT as a whole number from `low` to `high`, for `option`.
long wholeNumber(const std::string& option, std::string_view text, long low, long high) {
  long value = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || value < low ||
      value > high)
    throw Wrong{option + ": not a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                ": '" + std::string(text) + "'"};
  return value;
}

// What the options give besides what they set in Options: the facts the rules
// after the reading need.
struct Given {
  bool jsonFlag = false;
  bool exactFlag = false;
  bool callFlag = false;
  bool datesGiven = false;
  std::optional<std::string> moduleOption;  // --plugin or --outputs, as named
  std::optional<Format> format;
  std::optional<std::string> sheet;  // --sheet
};

// Every option of the command, with its names, whether it takes a value, and
// what it sets. A value's rules are checked as it is read.
void declareOptions(CLI::App& app, Options& options, Given& given) {
  app.set_help_flag();                     // -h and --help are declared below: the help text is kHelpText
  app.allow_windows_style_options(false);  // on Windows too: "/x" is an argument
  const auto flag = [&app](const std::string& names, bool& target) {
    app.add_flag_callback(names, [&target] { target = true; });
  };
  flag("-h,--help", options.help);
  flag("--version", options.version);
  flag("--json", given.jsonFlag);
  flag("--exact", given.exactFlag);
  flag("--call", given.callFlag);
  flag("--names", options.names);
  flag("--all-sheets", options.allSheets);
  flag("--raw-text", options.rawText);
  flag("-q,--quiet", options.quiet);
  flag("--dump-stream", options.dumpStream);
  flag("--summary", options.summary);
  flag("--details", options.details);
  flag("--formulas", options.formulas);
  flag("--shown", options.shown);
  // An option with a value: given again, the last one counts (and --sheet says so).
  const auto valued = [&app](const std::string& names, std::function<void(const std::string&)> take) {
    app.add_option(names,
                   [take = std::move(take)](const CLI::results_t& values) {
                     take(values.back());
                     return true;
                   })
        ->trigger_on_parse()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  };
  valued("--sheet", [&given](const std::string& v) {
    if (given.sheet) throw Wrong{"--sheet given twice"};
    given.sheet = v;
  });
  valued("--sheet-index", [&options](const std::string& v) {
    options.sheetIndex = static_cast<unsigned>(wholeNumber("--sheet-index", v, 1, 65535));
  });
  valued("--format", [&given](const std::string& v) {
    static const std::pair<const char*, Format> kFormats[] = {
        {"csv", Format::Csv}, {"tsv", Format::Tsv}, {"json", Format::Json}, {"table", Format::Table}};
    for (const auto& [name, format] : kFormats) {
      if (v == name) {
        given.format = format;
        return;
      }
    }
    throw Wrong{"--format: unknown format '" + v + "' (csv, tsv, json or table)"};
  });
  valued("-o,--output", [&options](const std::string& v) {
    options.outputPath = v == "-" ? std::nullopt : std::optional<std::string>(v);  // "-": standard output
  });
  valued("--dates", [&options, &given](const std::string& v) {
    if (v == "iso")
      options.dates = DateForm::Iso;
    else if (v == "serial")
      options.dates = DateForm::Serial;
    else
      throw Wrong{"--dates: unknown form '" + v + "' (iso or serial)"};
    given.datesGiven = true;
  });
  valued("--password", [&options](const std::string& v) { options.password = v; });
  valued("--password-file", [&options](const std::string& v) {
    if (v.empty()) throw Wrong{"option --password-file needs a file name"};
    options.passwordFile = v;
  });
  valued("--plugin", [&options, &given](const std::string& v) {
    if (v.empty()) throw Wrong{"option --plugin needs a path"};
    options.pluginPath = v;
    given.moduleOption = "--plugin";
  });
  valued("--outputs", [&options, &given](const std::string& v) {
    options.outputs = static_cast<int>(wholeNumber("--outputs", v, 0, 16));
    given.moduleOption = "--outputs";
  });
}

// The command line parted: the options as CLI11 is to read them, the
// arguments, and the first fault that the command finds before CLI11 would, at
// its place among the others.
struct Tokens {
  std::vector<std::string> options;     // each option as NAME [VALUE]
  std::vector<std::string> positional;  // FILE..., and SHEET
  std::optional<std::string> fault;     // the first fault found here: the command line ends before it
};

// The command line read token by token, as the command has always read it: "--"
// ends the options; "-", and a word that does not begin with '-', is an
// argument; "--name=value" gives a long option its value, and any other option
// takes the next token as its value, whatever it is. CLI11 reads some of these
// otherwise, or reports them otherwise, so this is settled here:
//  - an unknown option is the fault at its place (CLI11 reports every one at
//    the end), and a short option is two characters: "-qh", "-ofile", "-o=x" and
//    "-5" are unknown (CLI11 reads -q -h, -o file, -o =x, and an argument);
//  - a flag given a value, an option without one, and -o given an empty one
//    are faults named as typed ("option -o needs a file name");
//  - "--sheet=" is an empty value (CLI11 would take the next token instead);
//  - the arguments are kept apart: CLI11 would make "[a,b]" two of them, and
//    count a "--" among them.
Tokens readTokens(const CLI::App& app, const std::vector<std::string>& args) {
  Tokens tokens;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size() && !tokens.fault; ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      tokens.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        name = arg.substr(0, eq);
        inlineValue = arg.substr(eq + 1);
      }
    }
    const CLI::Option* option =
        name.size() == 2 || name.rfind("--", 0) == 0 ? app.get_option_no_throw(name) : nullptr;
    if (option == nullptr || !option->nonpositional()) {
      tokens.fault = "unknown option '" + arg + "'";
    } else if (option->get_items_expected_max() == 0) {
      if (inlineValue)
        tokens.fault = "option " + name + " takes no value";
      else
        tokens.options.push_back(name);
    } else if (!inlineValue && i + 1 >= args.size()) {
      tokens.fault = "option " + name + " needs a value";
    } else {
      const std::string value = inlineValue ? *inlineValue : args[++i];
      if (value.empty() && option->check_name("-o"))
        tokens.fault = "option " + name + " needs a file name";
      else
        tokens.options.insert(tokens.options.end(), {name, value});
    }
  }
  return tokens;
}

}  // namespace

std::optional<std::string> parseOptions(const std::vector<std::string>& args, Options& options) {
  CLI::App app;
  Given given;
  declareOptions(app, options, given);
  Tokens tokens = readTokens(app, args);
  try {
    std::reverse(tokens.options.begin(), tokens.options.end());  // CLI11 takes the tokens from the back
    app.parse(tokens.options);
  } catch (const Wrong& wrong) {
    return wrong.reason;
  } catch (const CLI::ParseError& error) {  // not met: every token is one that it reads
    return std::string(error.what());
  }
  if (tokens.fault) return tokens.fault;

  if (options.help || options.version) return std::nullopt;

  std::vector<std::string>& positional = tokens.positional;
  std::optional<Format>& format = given.format;
  std::optional<std::string>& sheetOption = given.sheet;
  if (given.jsonFlag) {
    if (format && *format != Format::Json) return "--json and --format disagree";
    format = Format::Json;
  }
  if (given.exactFlag && given.callFlag) return "--exact and --call exclude each other";
  if (given.callFlag) {
    if (format) return "--call writes the exact call as JSON; leave out --json and --format";
    if (options.summary) return "--summary and --call exclude each other";
    options.reading = Reading::Call;
    format = Format::Json;
  } else if (given.exactFlag) {
    if (format == Format::Json)
      return "--exact and --json exclude each other (--call writes the exact call as JSON)";
    options.reading = Reading::Exact;
  }
  if (format) options.format = *format;
  if (options.summary && options.format == Format::Json) return "--summary and --json exclude each other";
  if (given.moduleOption && !options.exact())
    return *given.moduleOption + " goes with --exact or --call (the complete reading loads no plug-in)";
  if (options.shown && options.exact()) return "--shown goes with the complete reading";
  if (options.shown && options.summary) return "--shown and --summary exclude each other";
  if (given.datesGiven && options.exact())
    return "--dates goes with the complete reading (the exact one gives serial numbers)";
  if ((options.details || options.formulas) && options.exact())
    return std::string(options.details ? "--details" : "--formulas") +
           " goes with the complete reading (the exact one reads no formulas)";
  if (options.details && options.format != Format::Json) return "--details goes with --json";
  if (options.formulas && (options.format == Format::Json || options.summary))
    return "--formulas goes with CSV, TSV or the table (--json --details gives the formulas)";
  if ((options.password || options.passwordFile) && options.exact())
    return std::string(options.password ? "--password" : "--password-file") +
           " goes with the complete reading (the exact one refuses an encrypted workbook)";
  if (options.password && options.passwordFile) return "--password and --password-file exclude each other";
  if (options.rawText && !options.exact())
    return "--raw-text goes with --exact (the complete reading's texts are UTF-8)";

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
