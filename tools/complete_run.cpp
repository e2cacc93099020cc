#include "complete_run.h"

#include <algorithm>

#include "biff/messages.h"
#include "delimited_writer.h"
#include "destination.h"
#include "file_names.h"
#include "findings.h"
#include "json_writer.h"
#include "messages.h"
#include "rendering.h"
#include "summary_writer.h"
#include "table_writer.h"

namespace cli {
namespace {

// The complete reading's texts and messages are UTF-8: they pass as they stand.
const TextDecoder& utf8Texts() {
  static const TextDecoder passing;
  return passing;
}

// The sheet list, one name a line.
int writeNameList(const Options& options, const std::vector<std::string>& names) {
  Destination destination(options.outputPath);
  if (!destination.open()) return kExitUsage;
  for (const auto& name : names) {
    destination.sink().write(toTerminal(options) ? withControlsEscaped(name) : name);
    destination.sink().put('\n');
  }
  return destination.finish(kExitOk);
}

// The sheet of `read`, written whole to the run's destination; a cut sheet too,
// and then said.
RunEnd writeSheet(const Options& options, const Workbook& book, const CompleteRead& read,
                  const std::string& sheetName) {
  warnOfCodePage(options, book, read);
  Destination destination(options.outputPath);
  if (!destination.open()) return {kExitUsage};
  writeCompleteSheet(options, destination.sink(), book, read, sheetName);
  const int status = destination.finish(kExitOk);
  return {std::max(status, reportCutSheet(book, read, sheetName)), true};
}

}  // namespace

std::string oneSheetName(const Workbook& book) { return fileStem(book.source.path); }

int writeOneSheetList(const Options& options, const Workbook& book) {
  if (book.biff4Workbook() && !options.quiet)
    say(oneSheetLine(
        book, ", kept inside its globals: it has no sheet list, and only its first sheet comes back", ""));
  if (options.format != Format::Json) return writeNameList(options, {oneSheetName(book)});
  Destination destination(options.outputPath);
  if (!destination.open()) return kExitUsage;
  writeNamesJson(destination.sink(), book.source.path, {oneSheetName(book)});
  return destination.finish(kExitOk);
}

int reportCutSheet(const Workbook& book, const CompleteRead& read, const std::string& sheetName) {
  if (!read.facts.cut) return kExitOk;
  const size_t rows = read.gaveSheet() ? standin::rowsOf(read.result.outputs[0].get()) : 0;
  say(book.source.name + " is cut: sheet '" + sheetName + "' stops " +
      (rows > 0 ? "after row " + std::to_string(rows) : std::string("before its first row")) +
      ", where the stream ends before the sheet's EOF record");
  return kExitUnreadable;
}

int reportCutList(const Workbook& book, const cellsift::WorkbookFacts& facts) {
  if (!facts.cut) return kExitOk;
  say(book.source.name +
      " is cut: the stream ends before the EOF record of the workbook's globals, and its sheet list may lack "
      "sheets");
  return kExitUnreadable;
}

void warnOfCodePage(const Options& options, const Workbook& book, const CompleteRead& read) {
  if (read.unknownCodePage != 0 && !options.quiet)
    say("warning: " + book.source.name + " declares code page " + std::to_string(read.unknownCodePage) +
        ", which cellsift does not know; its texts are read as Windows-1252");
}

int reportCompleteFailure(const Options& options, const Workbook& book, const CompleteRead& read,
                          const CompleteRead* list) {
  const std::string& message = read.result.error.message;
  if (options.sheet && isMessage(message, cellsift::kSheetNotFoundFormat)) {
    const std::vector<std::string> names =
        list != nullptr ? list->names()
                        : readComplete(book.completeInput(), std::nullopt, &reportLeftovers).names();
    sayMissingSheet(options, message, book.source.name, names, true);
    return kExitUnreadable;
  }
  const auto words = refusalWords(read.result.error, book.source.name);
  if (!words) return printError(read.result, utf8Texts());
  say(words->sentence);
  return read.encrypted() ? kExitUsage : kExitUnreadable;
}

void writeCompleteSheet(const Options& options, Sink& sink, const Workbook& book, const CompleteRead& read,
                        const std::string& sheetName) {
  SheetGrids grids;
  grids.numbers = read.result.outputs[0].get();
  grids.texts = read.result.outputs[1].get();
  grids.kinds = read.kinds();
  grids.date1904 = read.facts.date1904;
  grids.serialDates = options.dates == DateForm::Serial;
  if (options.summary) {
    writeKindSummary(sink, grids);
    return;
  }
  switch (options.format) {
    case Format::Csv:
      writeDelimited(sink, grids, utf8Texts(), ',');
      break;
    case Format::Tsv:
      writeDelimited(sink, grids, utf8Texts(), '\t');
      break;
    case Format::Table:
      writeCellTable(options, sink, grids, utf8Texts());
      break;
    case Format::Json:
      writeSheetJson(sink, grids, book.source.path, sheetName);
      break;
  }
}

RunEnd runComplete(const Options& options, Workbook& book, CompleteRead& held) {
  const std::string& name = book.source.name;
  if (options.sheet) {
    held = readComplete(book.completeInput(), *options.sheet, &reportLeftovers);
    if (held.result.raised) {  // the sheet list, read once, names the sheets there and says a cut
      const CompleteRead list = readComplete(book.completeInput(), std::nullopt, &reportLeftovers);
      const int status = reportCompleteFailure(options, book, held, &list);
      return {std::max(status, reportCutList(book, list.facts))};
    }
    return writeSheet(options, book, held, held.facts.biffVersion >= 7 ? *options.sheet : oneSheetName(book));
  }
  held = readComplete(book.completeInput(), std::nullopt, &reportLeftovers);
  if (held.result.raised) return {reportCompleteFailure(options, book, held)};
  if (held.gaveSheet()) {  // a file of one sheet, without a sheet list
    if (options.names) return {writeOneSheetList(options, book)};
    if (options.sheetIndex && *options.sheetIndex != 1) {
      say(name + " holds one sheet, without a sheet list; --sheet-index " +
          std::to_string(*options.sheetIndex) + " is past it");
      return {kExitUsage};
    }
    return writeSheet(options, book, held, oneSheetName(book));
  }
  const std::vector<std::string> names = held.names();
  if (!options.sheetIndex) {
    if (options.format == Format::Json) {  // --names
      Destination destination(options.outputPath);
      if (!destination.open()) return {kExitUsage};
      writeNamesJson(destination.sink(), book.source.path, names);
      const int status = destination.finish(kExitOk);
      return {std::max(status, reportCutList(book, held.facts))};
    }
    const int status = writeNameList(options, names);
    return {std::max(status, reportCutList(book, held.facts))};
  }
  const unsigned index = *options.sheetIndex;
  if (names.empty()) {
    say(name + " holds no sheets");
    return {kExitUsage};
  }
  if (index > names.size()) {
    say(name + " has " + std::to_string(names.size()) + (names.size() == 1 ? " sheet" : " sheets") +
        "; --sheet-index " + std::to_string(index) + " is out of range");
    return {kExitUsage};
  }
  // By its place: its name may be another sheet's too, or empty.
  const std::string& sheetName = names[index - 1];
  const cellsift::WorkbookFacts listFacts = held.facts;
  held = readCompleteAt(book.completeInput(), index - 1, &reportLeftovers);
  if (held.result.raised) {  // a sheet past the cut of the globals: the cut says why
    const int status = reportCompleteFailure(options, book, held);
    return {std::max(status, reportCutList(book, listFacts))};
  }
  return writeSheet(options, book, held, sheetName);
}

}  // namespace cli
