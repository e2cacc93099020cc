// The reading of the command line (tools/cli_options.h), in process: what each
// option sets, the defaults, the values and combinations refused, and each
// refusal's words.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli_options.h"

namespace {

using cli::Options;

// What `options` holds that a default Options does not, in a line: the files
// always, then each field that differs ("files=b sheet=S format=tsv").
std::string differences(const Options& options) {
  // The defaults come from Options itself, so if one changes, every result built here shifts with
  // it and says nothing. That is why the first test below also checks format, reading, dates and
  // outputs by value.
  const Options plain;
  // "files=" is written even when there are no files, so a line with only --help gives "files=
  // help".
  std::string out = "files=";
  for (size_t i = 0; i < options.files.size(); ++i) out += (i ? "," : "") + options.files[i];
  // The order of the add calls is the order of the fields in the result, and the expected strings
  // in the tables must follow it. The text is built before `differs` is looked at, so the calls
  // below use value_or: value() would throw for an option that was not given.
  const auto add = [&out](bool differs, const std::string& text) {
    if (differs) out += " " + text;
  };
  // Presence is tested rather than content, so "--sheet=" shows as "sheet=" with nothing after it,
  // while a line without a sheet shows no such field.
  add(options.sheet.has_value(), "sheet=" + options.sheet.value_or(""));
  add(options.sheetIndex.has_value(), "sheetIndex=" + std::to_string(options.sheetIndex.value_or(0)));
  // Indexed by the enumerator's number, so the names must stand in the order of cli::Format, and a
  // new format needs its name here. The lookup runs for the default format too, though its name is
  // then not added.
  static const char* const kFormats[] = {"csv", "tsv", "json", "table"};
  add(options.format != plain.format, std::string("format=") + kFormats[static_cast<int>(options.format)]);
  // The same rule holds here: one name for each enumerator of cli::Reading, in its order.
  static const char* const kReadings[] = {"complete", "exact", "call"};
  add(options.reading != plain.reading,
      std::string("reading=") + kReadings[static_cast<int>(options.reading)]);
  // The word can be fixed because the parser takes two forms only, iso and serial: whatever
  // differs from the default iso is serial.
  add(options.dates != plain.dates, "dates=serial");
  // "-o -" is expected to leave no path behind, so that line reads as plain "files=b", the same as
  // one without -o.
  add(options.outputPath.has_value(), "output=" + options.outputPath.value_or(""));
  add(options.pluginPath.has_value(), "plugin=" + options.pluginPath.value_or(""));
  // Compared with the default of 2, so "--outputs 0" shows as "outputs=0", while an explicit 2
  // would not show at all.
  add(options.outputs != plain.outputs, "outputs=" + std::to_string(options.outputs));
  // The flags from here on are added when true, without a look at the defaults. A flag that came
  // to be true by default would appear in every accepted line and fail the first test.
  add(options.names, "names");
  add(options.allSheets, "allSheets");
  add(options.rawText, "rawText");
  add(options.quiet, "quiet");
  add(options.dumpStream, "dumpStream");
  add(options.summary, "summary");
  add(options.help, "help");
  add(options.version, "version");
  return out;
}

// Both tables use this shape. In the table of refusals, `result` is the bare reason, and the loop
// puts the "refused: " prefix before it.
struct Case {
  std::vector<std::string> args;
  std::string result;  // differences() of an accepted line, or the reason it is refused
};

// differences() of the options, or the reason given for the line.
std::string parsed(const std::vector<std::string>& args) {
  // A fresh Options for each line, so no case can inherit a setting from the one before. After a
  // refusal its contents are not looked at.
  Options options;
  const std::optional<std::string> reason = cli::parseOptions(args, options);
  // No reason means that the line was accepted. The prefix keeps the two outcomes apart, since an
  // accepted line begins with "files=".
  return reason ? "refused: " + *reason : differences(options);
}

// The brackets make empty and padded arguments visible in a failure message: {"--sheet-index", "
// 2", "b"} is shown as "[--sheet-index][ 2][b]".
std::string lineOf(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) line += "[" + a + "]";
  return line;
}

TEST(Options, ADefaultRunIsTheCompleteReadingOfTheFirstSheetAsCsvToStandardOutput) {
  Options options;
  // An assertion that ends the test, since the fields checked below mean nothing if the line was
  // refused.
  ASSERT_EQ(cli::parseOptions({"b.xls"}, options), std::nullopt);
  EXPECT_EQ(options.files, std::vector<std::string>{"b.xls"});
  EXPECT_EQ(options.format, cli::Format::Csv);
  EXPECT_EQ(options.reading, cli::Reading::Complete);
  EXPECT_FALSE(options.exact());
  EXPECT_EQ(options.dates, cli::DateForm::Iso);
  EXPECT_EQ(options.outputs, 2);
  // Covers the fields not checked one by one above: any optional value or flag that was set would
  // add its name to this string.
  EXPECT_EQ(differences(options), "files=b.xls");
}

TEST(Options, EachOptionSetsWhatItNamesAndNothingElse) {
  // The whole string is compared, so a side effect has to be written out: --call also brings
  // "format=json". A repeated --format, --dates, -o or --outputs keeps its last value. A second
  // bare argument is the sheet, but with --names or --all-sheets it is another file: "--names a S"
  // gives "files=a,S names". After "--" a leading dash no longer makes an option, and "-" alone is
  // a file.
  const Case cases[] = {
      // Choosing the sheet; an option's value is the next token, whatever it is.
      {{"b", "S"}, "files=b sheet=S"},
      {{"--sheet", "S", "b"}, "files=b sheet=S"},
      {{"--sheet=S", "b"}, "files=b sheet=S"},
      {{"--sheet=", "b"}, "files=b sheet="},
      {{"--sheet", "-x", "b"}, "files=b sheet=-x"},
      {{"--sheet", "", "b"}, "files=b sheet="},
      {{"--", "b", "-dash"}, "files=b sheet=-dash"},
      {{"-", "S"}, "files=- sheet=S"},
      {{"[a,b]"}, "files=[a,b]"},
      {{"--sheet-index", "1", "b"}, "files=b sheetIndex=1"},
      {{"--sheet-index=65535", "b"}, "files=b sheetIndex=65535"},
      {{"--names", "a", "S"}, "files=a,S names"},
      {{"--all-sheets", "a", "b", "c"}, "files=a,b,c allSheets"},
      // The reading and the form.
      {{"--format", "csv", "b"}, "files=b"},
      {{"--format", "tsv", "b"}, "files=b format=tsv"},
      {{"--format=table", "b"}, "files=b format=table"},
      {{"--format", "json", "b"}, "files=b format=json"},
      {{"--json", "b"}, "files=b format=json"},
      {{"--json", "--format", "json", "b"}, "files=b format=json"},
      {{"--format", "tsv", "--format", "table", "b"}, "files=b format=table"},
      {{"--exact", "b"}, "files=b reading=exact"},
      {{"--exact", "--format", "table", "b"}, "files=b format=table reading=exact"},
      {{"--call", "b"}, "files=b format=json reading=call"},
      {{"--dates", "serial", "b"}, "files=b dates=serial"},
      {{"--dates", "serial", "--dates", "iso", "b"}, "files=b"},
      {{"--summary", "b"}, "files=b summary"},
      {{"--exact", "--summary", "--format", "table", "b"}, "files=b format=table reading=exact summary"},
      // The output.
      {{"-o", "out.csv", "b"}, "files=b output=out.csv"},
      {{"--output=out.csv", "b"}, "files=b output=out.csv"},
      {{"-o", "x", "-o", "y", "b"}, "files=b output=y"},
      {{"-o", "-", "b"}, "files=b"},
      {{"-o", "--names", "b"}, "files=b output=--names"},
      {{"-q", "b"}, "files=b quiet"},
      {{"--quiet", "--dump-stream", "b"}, "files=b quiet dumpStream"},
      // The plug-in's options, with a reading through it.
      {{"--exact", "--raw-text", "b"}, "files=b reading=exact rawText"},
      {{"--call", "--raw-text", "b"}, "files=b format=json reading=call rawText"},
      {{"--exact", "--plugin", "p.so", "b"}, "files=b reading=exact plugin=p.so"},
      {{"--call", "--outputs", "0", "b"}, "files=b format=json reading=call outputs=0"},
      {{"--exact", "--outputs=16", "--outputs", "3", "b"}, "files=b reading=exact outputs=3"},
      // --help and --version stand alone: no file, and the rules between options are not asked.
      {{"--help"}, "files= help"},
      {{"-h", "--json", "--format", "csv"}, "files= help"},
      {{"--version", "a", "b", "c"}, "files= version"},
  };
  // EXPECT rather than ASSERT, so one failing row does not hide the rows after it; lineOf tells
  // which row it was.
  for (const auto& c : cases) EXPECT_EQ(parsed(c.args), c.result) << lineOf(c.args);
}

TEST(Options, EachWrongLineIsRefusedWithItsOneReason) {
  // The rows also fix the order of the checks. Unknown options and bad values are found token by
  // token from the left, before any rule between options, and --help does not stop that scan. The
  // rules between options have an order of their own, not the typed one: with --plugin before
  // --outputs, it is --outputs that is named. They also come before the count of files, so "--json
  // --format csv --exact --call" without a file reports the disagreement about the format. The
  // twenty-digit index is larger than 64 bits hold and must be refused, not wrapped into range.
  const Case cases[] = {
      {{}, "no FILE given"},
      {{"-q"}, "no FILE given"},
      // Options that are not the command's, as typed.
      {{"--frobnicate", "b"}, "unknown option '--frobnicate'"},
      {{"-qh", "b"}, "unknown option '-qh'"},
      {{"-ofile", "b"}, "unknown option '-ofile'"},
      {{"-o=x", "b"}, "unknown option '-o=x'"},
      {{"-5", "b"}, "unknown option '-5'"},
      {{"--Json", "b"}, "unknown option '--Json'"},
      {{"--quiet=yes", "b"}, "option --quiet takes no value"},
      {{"--help=", "b"}, "option --help takes no value"},
      {{"b", "--sheet"}, "option --sheet needs a value"},
      {{"b", "-o"}, "option -o needs a value"},
      {{"-o", "", "b"}, "option -o needs a file name"},
      {{"--output=", "b"}, "option --output needs a file name"},
      {{"--help", "--frobnicate"}, "unknown option '--frobnicate'"},
      // Values.
      {{"--sheet", "A", "--sheet", "B", "b"}, "--sheet given twice"},
      {{"--sheet-index", "0", "b"}, "--sheet-index: not a whole number from 1 to 65535: '0'"},
      {{"--sheet-index", "65536", "b"}, "--sheet-index: not a whole number from 1 to 65535: '65536'"},
      {{"--sheet-index", "-1", "b"}, "--sheet-index: not a whole number from 1 to 65535: '-1'"},
      {{"--sheet-index", "2x", "b"}, "--sheet-index: not a whole number from 1 to 65535: '2x'"},
      {{"--sheet-index", "+2", "b"}, "--sheet-index: not a whole number from 1 to 65535: '+2'"},
      {{"--sheet-index", " 2", "b"}, "--sheet-index: not a whole number from 1 to 65535: ' 2'"},
      {{"--sheet-index=", "b"}, "--sheet-index: not a whole number from 1 to 65535: ''"},
      {{"--sheet-index", "99999999999999999999", "b"},
       "--sheet-index: not a whole number from 1 to 65535: '99999999999999999999'"},
      {{"--exact", "--outputs", "17", "b"}, "--outputs: not a whole number from 0 to 16: '17'"},
      {{"--exact", "--outputs", "1.5", "b"}, "--outputs: not a whole number from 0 to 16: '1.5'"},
      {{"--format", "xml", "b"}, "--format: unknown format 'xml' (csv, tsv, json or table)"},
      {{"--format", "CSV", "b"}, "--format: unknown format 'CSV' (csv, tsv, json or table)"},
      {{"--dates", "Iso", "b"}, "--dates: unknown form 'Iso' (iso or serial)"},
      {{"--exact", "--plugin=", "b"}, "option --plugin needs a path"},
      // The first fault of the line is the one said.
      {{"--format", "xml", "--dates", "x", "b"}, "--format: unknown format 'xml' (csv, tsv, json or table)"},
      {{"--dates", "x", "--format", "xml", "b"}, "--dates: unknown form 'x' (iso or serial)"},
      {{"--format", "xml", "--frobnicate", "b"}, "--format: unknown format 'xml' (csv, tsv, json or table)"},
      {{"--frobnicate", "--format", "xml", "b"}, "unknown option '--frobnicate'"},
      {{"--json", "--format", "csv", "--exact", "--call"}, "--json and --format disagree"},
      // Options that exclude each other, or need another.
      {{"--json", "--format", "csv", "b"}, "--json and --format disagree"},
      {{"--format", "table", "--json", "b"}, "--json and --format disagree"},
      {{"--exact", "--call", "b"}, "--exact and --call exclude each other"},
      {{"--call", "--json", "b"}, "--call writes the exact call as JSON; leave out --json and --format"},
      {{"--call", "--format", "csv", "b"},
       "--call writes the exact call as JSON; leave out --json and --format"},
      {{"--call", "--summary", "b"}, "--summary and --call exclude each other"},
      {{"--exact", "--json", "b"},
       "--exact and --json exclude each other (--call writes the exact call as JSON)"},
      {{"--exact", "--format", "json", "b"},
       "--exact and --json exclude each other (--call writes the exact call as JSON)"},
      {{"--summary", "--json", "b"}, "--summary and --json exclude each other"},
      {{"--plugin", "p.so", "b"},
       "--plugin goes with --exact or --call (the complete reading loads no plug-in)"},
      {{"--plugin", "p.so", "--outputs", "1", "b"},
       "--outputs goes with --exact or --call (the complete reading loads no plug-in)"},
      {{"--exact", "--dates", "iso", "b"},
       "--dates goes with the complete reading (the exact one gives serial numbers)"},
      {{"--call", "--dates", "serial", "b"},
       "--dates goes with the complete reading (the exact one gives serial numbers)"},
      {{"--raw-text", "b"}, "--raw-text goes with --exact (the complete reading's texts are UTF-8)"},
      // The arguments.
      {{"b", "S", "T"},
       "too many arguments (FILE and at most one SHEET; several FILEs with --all-sheets or --names)"},
      {{"--sheet", "S", "b", "S"}, "a sheet is named twice (SHEET and --sheet)"},
      {{"--sheet-index", "1", "b", "S"}, "--sheet-index and a sheet name exclude each other"},
      {{"--sheet-index", "1", "--sheet", "S", "b"}, "--sheet-index and a sheet name exclude each other"},
      {{"--names", "--all-sheets", "b"}, "--names and --all-sheets exclude each other"},
      {{"--names", "--sheet", "S", "b"}, "--names reads no sheet; leave out the sheet"},
      {{"--names", "--sheet-index", "2", "b"}, "--names reads no sheet; leave out the sheet"},
      {{"--all-sheets", "--sheet", "S", "b"}, "--all-sheets reads every sheet; leave out the sheet"},
      {{"--dump-stream", "--names", "b"},
       "--dump-stream writes one stream; leave out --all-sheets and --names"},
      {{"--dump-stream", "--all-sheets", "b"},
       "--dump-stream writes one stream; leave out --all-sheets and --names"},
  };
  // The wording is compared in full, so a changed message in the parser needs the same change in
  // this table. A line accepted by mistake fails too, as its result begins with "files=".
  for (const auto& c : cases) EXPECT_EQ(parsed(c.args), "refused: " + c.result) << lineOf(c.args);
}

TEST(Options, TheHelpTextBeginsWithTheUsageLineAndFitsEightyColumns) {
  const std::string help = cli::kHelpText;
  // rfind with position 0 can match only at the very start, so this asks whether the text begins
  // with the usage line.
  EXPECT_EQ(help.rfind(cli::kUsageLine, 0), 0u);
  size_t number = 1;
  // `start` is the first byte of the current line. After the last line break it equals the size,
  // which ends the loop.
  for (size_t start = 0; start < help.size(); ++number) {
    const size_t end = help.find('\n', start);
    // This has to stop the test: without a line break `end` is npos, and `end + 1` would wrap to 0
    // and start the loop over from the first line without end.
    ASSERT_NE(end, std::string::npos) << "the help text ends in a line break";
    // The line break is not counted, so a line may have at most 79 bytes. The measure is bytes, so
    // a character outside ASCII would count more than once.
    EXPECT_LT(end - start, 80u) << "line " << number << ": " << help.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
