/*
 * Writes a sheet, or a list of sheet names, in the form the options ask for. writeOptionsOf
 * settles the options first, terminal test and table width included; exactSheet or completeSheet
 * gathers a call's grids into a SheetToWrite, and writeSheet adds the options' settings to a copy
 * and hands it to the form's writer. Sheets, lists and file extensions all get their form from
 * formOf, so the three stay in step. The grids are bare pointers into the call's result, which
 * must therefore outlive the write.
 */
#include "sheet_writer.h"

#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#endif

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "delimited_writer.h"
#include "json_writer.h"
#include "saying.h"
#include "summary_writer.h"
#include "table_writer.h"

namespace cli {
namespace {

// The table's width limit: the terminal's, when the table goes to one; else
// $COLUMNS; else none.
size_t tableWidth(bool toTerminal) {
  if (toTerminal) {
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
      // Both edges belong to the window: Left 0 and Right 119 make 120 columns.
      const int columns = info.srWindow.Right - info.srWindow.Left + 1;
      if (columns > 0) return static_cast<size_t>(columns);
    }
#else
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
#endif
  }
  if (const char* columns = std::getenv("COLUMNS")) {
    // strtol stops at the first character that is no digit, so "80x" gives 80; text without a
    // number gives 0, which leaves the table without a limit.
    const long n = std::strtol(columns, nullptr, 10);
    if (n > 0) return static_cast<size_t>(n);
  }
  return 0;
}

// The table of a sheet, cut to the width limit (said, unless --quiet).
void writeCellTable(const WriteOptions& writing, Sink& sink, const SheetToWrite& sheet) {
  const size_t width = writing.tableWidth;
  const TableCut cut = writeTable(sink, sheet.grids, *sheet.decoder, width, sheet.formulas);
  if (cut.columnsShown < cut.columnsTotal && !writing.quiet) {
    // The rows still buffered go out first, so that on a terminal the note comes after the table.
    sink.flush();
    say("note: the table shows " + std::to_string(cut.columnsShown) + " of " +
        std::to_string(cut.columnsTotal) + " columns, cut to " + std::to_string(width) +
        " characters; --format csv gives them all");
  }
}

// The names one a line, as they are: CSV, TSV and --summary's list, which
// programs read line by line.
void writeNameLines(const WriteOptions& writing, Sink& sink, std::string_view,
                    const std::vector<std::string>& names, const std::vector<SheetState>&) {
  for (const auto& name : names) {
    // Escapes are for a terminal only; a file or a pipe gets the name's own bytes.
    sink.write(writing.toTerminal ? withControlsEscaped(name) : name);
    sink.put('\n');
  }
}

// The table's list, for the eye: a sheet that is not visible says so after
// its name, "Kept  (hidden)".
void writeNameTable(const WriteOptions& writing, Sink& sink, std::string_view,
                    const std::vector<std::string>& names, const std::vector<SheetState>& states) {
  for (size_t i = 0; i < names.size(); ++i) {
    sink.write(writing.toTerminal ? withControlsEscaped(names[i]) : names[i]);
    // `states` may be shorter than `names`: a name without a state is written like a visible one.
    if (i < states.size() && states[i] != SheetState::Visible) {
      sink.write("  (");
      sink.write(stateName(states[i]));
      sink.put(')');
    }
    sink.put('\n');
  }
}

// A form: its writers of a sheet and of a sheet list, and its file's extension.
struct Form {
  // Plain function pointers, so the lambdas in formOf can capture nothing; what a writer needs has
  // to come through its arguments.
  void (*sheet)(const WriteOptions&, Sink&, const SheetToWrite&);
  void (*list)(const WriteOptions&, Sink&, std::string_view, const std::vector<std::string>&,
               const std::vector<SheetState>&);
  const char* extension;
};

// The one choice of form.
Form formOf(const WriteOptions& writing) {
  // Tested before the format, so a summary wins over each of them: with Json too, the list is
  // plain lines and the extension .txt.
  if (writing.summary)
    return {[](const WriteOptions&, Sink& sink, const SheetToWrite& sheet) {
              if (sheet.complete) {
                writeKindSummary(sink, sheet.grids);
              } else {
                writeSummary(sink, sheet.grids);
              }
            },
            writeNameLines, ".txt"};
  switch (writing.format) {
    case Format::Csv:
      return {[](const WriteOptions&, Sink& sink, const SheetToWrite& sheet) {
                writeDelimited(sink, sheet.grids, *sheet.decoder, ',', sheet.formulas);
              },
              writeNameLines, ".csv"};
    case Format::Tsv:
      return {[](const WriteOptions&, Sink& sink, const SheetToWrite& sheet) {
                writeDelimited(sink, sheet.grids, *sheet.decoder, '\t', sheet.formulas);
              },
              writeNameLines, ".tsv"};
    case Format::Table:
      return {writeCellTable, writeNameTable, ".txt"};
    // Leaves the switch for the return below it, so that every path gives a Form.
    case Format::Json:
      break;
  }
  return {[](const WriteOptions&, Sink& sink, const SheetToWrite& sheet) {
            writeSheetJson(sink, sheet.grids, sheet.file, sheet.sheet, sheet.details);
          },
          [](const WriteOptions&, Sink& sink, std::string_view file, const std::vector<std::string>& names,
             const std::vector<SheetState>& states) { writeNamesJson(sink, file, names, states); },
          ".json"};
}

}  // namespace

WriteOptions writeOptionsOf(const Options& options) {
  WriteOptions writing;
  writing.format = options.format;
  writing.summary = options.summary;
  writing.shown = options.shown;
  writing.serialDates = options.dates == DateForm::Serial;
  writing.quiet = options.quiet;
  // With an output path the cells do not go to standard output, even when that is a terminal.
  writing.toTerminal = !options.outputPath && isatty(STDOUT_FILENO);
  writing.details = options.details;
  writing.formulas = options.formulas;
  // tableWidth needs toTerminal, which must be set by now.
  if (options.format == Format::Table) writing.tableWidth = tableWidth(writing.toTerminal);
  return writing;
}

// The result must hold at least one output, as the first is read unchecked; a second one, when
// there, gives the texts. The decoder is kept by address and must outlive the sheet.
SheetToWrite exactSheet(const standin::CallResult& result, const TextDecoder& decoder) {
  SheetToWrite sheet;
  sheet.grids.numbers = result.outputs[0].get();
  if (result.outputs.size() >= 2) sheet.grids.texts = result.outputs[1].get();
  sheet.decoder = &decoder;
  return sheet;
}

// Unlike exactSheet, this needs both outputs to be there. The texts are already UTF-8, so the
// decoder is the shared one that passes them through.
SheetToWrite completeSheet(const CompleteRead& read, std::string_view file, std::string_view sheetName,
                           const cellsift::reading::SheetDetails* details) {
  SheetToWrite sheet;
  sheet.grids.numbers = read.result.outputs[0].get();
  sheet.grids.texts = read.result.outputs[1].get();
  sheet.grids.kinds = read.kinds();
  sheet.grids.date1904 = read.facts.date1904;
  sheet.grids.shown = read.shown.get();
  sheet.decoder = &utf8Texts();
  sheet.complete = true;
  sheet.file = file;
  sheet.sheet = sheetName;
  sheet.details = details;
  return sheet;
}

void writeSheet(const WriteOptions& writing, Sink& sink, const SheetToWrite& sheet) {
  SheetToWrite asked = sheet;
  asked.grids.serialDates = writing.serialDates;
  asked.grids.showFormats = writing.shown;
  // Declared outside the `if` because `asked` keeps its address until the writer returns.
  FormulaTexts formulas;
  if (writing.formulas && sheet.details != nullptr) {
    formulas = shownFormulas(sheet.details->formulas);
    asked.formulas = &formulas;
  }
  formOf(writing).sheet(writing, sink, asked);
}

void writeSheetList(const WriteOptions& writing, Sink& sink, std::string_view file,
                    const std::vector<std::string>& names, const std::vector<SheetState>& states) {
  formOf(writing).list(writing, sink, file, names, states);
}

const char* fileExtension(const WriteOptions& writing) { return formOf(writing).extension; }

}  // namespace cli
