#include "rendering.h"

#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#endif

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "delimited_writer.h"
#include "destination.h"
#include "json_writer.h"
#include "messages.h"
#include "reading/sheet_grids.h"
#include "reading_names.h"
#include "summary_writer.h"
#include "table_writer.h"

namespace cli {

bool toTerminal(const Options& options) { return !options.outputPath && isatty(STDOUT_FILENO); }

namespace {

// The table's width limit: the terminal's, when the table goes to one; else
// $COLUMNS; else none.
size_t tableWidth(const Options& options) {
  if (toTerminal(options)) {
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
      const int columns = info.srWindow.Right - info.srWindow.Left + 1;
      if (columns > 0) return static_cast<size_t>(columns);
    }
#else
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
#endif
  }
  if (const char* columns = std::getenv("COLUMNS")) {
    const long n = std::strtol(columns, nullptr, 10);
    if (n > 0) return static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

void writeCellTable(const Options& options, Sink& sink, const SheetGrids& grids, const TextDecoder& decoder) {
  const size_t width = tableWidth(options);
  const TableCut cut = writeTable(sink, grids, decoder, width);
  if (cut.columnsShown < cut.columnsTotal && !options.quiet) {
    sink.flush();
    say("note: the table shows " + std::to_string(cut.columnsShown) + " of " +
        std::to_string(cut.columnsTotal) + " columns, cut to " + std::to_string(width) +
        " characters; --format csv gives them all");
  }
}

int writeJsonResult(const Options& options, const standin::CallResult& result) {
  Destination destination(options.outputPath);
  if (!destination.open()) return kExitUsage;
  writeJson(destination.sink(), result);
  return destination.finish(callStatus(result));
}

void writeCells(const Options& options, Sink& sink, const Workbook& book, const standin::CallResult& result) {
  SheetGrids grids;
  grids.numbers = result.outputs[0].get();
  if (result.outputs.size() >= 2) grids.texts = result.outputs[1].get();
  if (options.summary) {
    writeSummary(sink, grids);
    return;
  }
  switch (options.format) {
    case Format::Csv:
      writeDelimited(sink, grids, book.decoder, ',');
      break;
    case Format::Tsv:
      writeDelimited(sink, grids, book.decoder, '\t');
      break;
    case Format::Table:
      writeCellTable(options, sink, grids, book.decoder);
      break;
    case Format::Json:
      break;
  }
}

RunEnd writeOutcome(const Options& options, const Workbook& book, const standin::CallResult& result,
                    const std::optional<std::string>& sheetBytes) {
  if (options.format == Format::Json) return {writeJsonResult(options, result)};
  // A table on a terminal is read from the top: its notes come under it.
  const bool notesLast = !result.raised && options.format == Format::Table && toTerminal(options);
  if (!notesLast) printNotes(options, result, book.decoder);
  if (result.raised) return {reportRefusal(options, book, result, sheetBytes)};

  Destination destination(options.outputPath);
  if (!destination.open()) return {kExitUsage};
  Sink& sink = destination.sink();
  std::vector<std::string> lines;
  const bool listed = options.names || ((!sheetBytes || sheetBytes->empty()) && book.hasSheetDirectory());
  const bool cells = !result.outputs.empty() && !listed;  // else the plug-in's usage line, or the list
  if (listed && result.outputs.size() >= 2) {
    noteListLimit(options, book, standin::rowsOf(result.outputs[1].get()));
    writeNames(sink, result.outputs[1].get(), book.decoder, toTerminal(options));
  }
  if (cells) {
    lines = findingLines(options, book, sheetBytes, result);
    if (!notesLast)
      for (const auto& line : lines) say("note: " + line);
    writeCells(options, sink, book, result);
  }
  if (notesLast) {
    sink.flush();
    printNotes(options, result, book.decoder);
    for (const auto& line : lines) say("note: " + line);
  }
  return {destination.finish(kExitOk), cells};
}

}  // namespace cli
