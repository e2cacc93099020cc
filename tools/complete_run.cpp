#include "complete_run.h"

#include <algorithm>

#include "destination.h"
#include "file_names.h"
#include "reports.h"

namespace cli {
namespace {

// The sheet list of `book`, to the file `outputPath` (-o) or standard output.
int writeNameList(const WriteOptions& writing, const std::optional<std::string>& outputPath,
                  const Workbook& book, const std::vector<std::string>& names,
                  const std::vector<SheetState>& states = {}) {
  Destination destination(outputPath);
  if (!destination.open()) return kExitUsage;
  writeSheetList(writing, destination.sink(), book.source.path, names, states);
  return destination.finish(kExitOk);
}

// The sheet of `read`, written whole to the file `outputPath` (-o) or standard output; a cut sheet too,
// and then said.
RunEnd writeWholeSheet(const WriteOptions& writing, const std::optional<std::string>& outputPath,
                       const Workbook& book, const CompleteRead& read, const std::string& sheetName,
                       const SheetDetails* details) {
  warnOfCodePage(writing.quiet, book, read.unknownCodePage);
  Destination destination(outputPath);
  if (!destination.open()) return {kExitUsage};
  writeSheet(writing, destination.sink(), completeSheet(read, book.source.path, sheetName, details));
  const int status = destination.finish(kExitOk);
  return {std::max(status, reportCutSheet(book, read, sheetName)), true};
}

}  // namespace

std::string oneSheetName(const Workbook& book) { return fileStem(book.source.path); }

int writeOneSheetList(const WriteOptions& writing, const std::optional<std::string>& outputPath,
                      const Workbook& book) {
  if (book.biff4Workbook() && !writing.quiet)
    say(oneSheetLine(
        book, ", kept inside its globals: it has no sheet list, and only its first sheet comes back", ""));
  return writeNameList(writing, outputPath, book, {oneSheetName(book)});
}

RunEnd runComplete(const Options& options, const WriteOptions& writing, Workbook& book, CompleteRead& held) {
  const std::string& name = book.source.name;
  // --details and --formulas: the sheet's details, read in the same call.
  SheetDetails details;
  SheetDetails* const asked = writing.details || writing.formulas ? &details : nullptr;
  if (options.sheet) {
    held = readComplete(book.completeInput(), *options.sheet, &reportLeftovers, {nullptr, nullptr}, asked,
                        options.shown);
    if (held.result.raised) {  // the sheet list, read once, names the sheets there and says a cut
      const CompleteRead list = readComplete(book.completeInput(), std::nullopt, &reportLeftovers);
      const int status = reportCompleteFailure(options.quiet, options.sheet, book, held, &list);
      return {std::max(status, reportCutList(book, list.facts))};
    }
    return writeWholeSheet(writing, options.outputPath, book, held,
                           held.facts.biffVersion >= 7 ? *options.sheet : oneSheetName(book), asked);
  }
  // --names: the sheets' states with the list (a file of one sheet: its details, unused).
  held = readComplete(book.completeInput(), std::nullopt, &reportLeftovers, {nullptr, nullptr},
                      options.names ? &details : asked, options.shown);
  if (held.result.raised) return {reportCompleteFailure(options.quiet, options.sheet, book, held)};
  if (held.gaveSheet()) {  // a file of one sheet, without a sheet list
    if (options.names) return {writeOneSheetList(writing, options.outputPath, book)};
    if (options.sheetIndex && *options.sheetIndex != 1) {
      say(name + " holds one sheet, without a sheet list; --sheet-index " +
          std::to_string(*options.sheetIndex) + " is past it");
      return {kExitUsage};
    }
    return writeWholeSheet(writing, options.outputPath, book, held, oneSheetName(book), asked);
  }
  const std::vector<std::string> names = held.names();
  if (!options.sheetIndex) {
    const int status = writeNameList(writing, options.outputPath, book, names, details.sheetStates);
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
  held = readCompleteAt(book.completeInput(), index - 1, &reportLeftovers, {nullptr, nullptr}, asked,
                        options.shown);
  if (held.result.raised) {  // a sheet past the cut of the globals: the cut says why
    const int status = reportCompleteFailure(options.quiet, options.sheet, book, held);
    return {std::max(status, reportCutList(book, listFacts))};
  }
  return writeWholeSheet(writing, options.outputPath, book, held, sheetName, asked);
}

}  // namespace cli
