#include "reports.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "biff/messages.h"
#include "exit_status.h"
#include "file_names.h"
#include "findings.h"
#include "reading/complete_call.h"
#include "reading_names.h"

namespace cli {

void printNotes(bool quiet, const standin::CallResult& result, const TextDecoder& decoder) {
  if (quiet || result.console.empty()) return;
  const std::string notes = readable(groupNotes(result.console), decoder);
  std::fwrite(notes.data(), 1, notes.size(), stderr);
}

namespace {

// "BIFF2", "BIFF3", "BIFF4", "BIFF5/7", "BIFF8" or "BIFF".
const char* versionName(int biffVersion) {
  switch (biffVersion) {
    case 2:
      return "BIFF2";
    case 3:
      return "BIFF3";
    case 4:
      return "BIFF4";
    case 7:
      return "BIFF5/7";
    case 8:
      return "BIFF8";
    default:
      return "BIFF";
  }
}

}  // namespace

std::string oneSheetLine(const Workbook& book, const std::string& biff4Tail, const std::string& streamTail) {
  const std::string& name = book.source.name;
  if (book.biff4Workbook()) return describeBiff4Workbook(name, book.overview.names()) + biff4Tail;
  return name + " is a single-sheet " + versionName(book.facts().biffVersion) + " stream" + streamTail;
}

int reportRefusal(bool quiet, const std::optional<std::string>& sheet, const Workbook& book,
                  const standin::CallResult& refused) {
  const int status = printError(refused, book.decoder);
  if (quiet) return status;
  const bool bareStream = book.source.kind == StreamKind::Bare;
  const auto bof = firstBof(book.input.get());
  const auto line = explainRefusal({refused.error.message, book.overview, bareStream, bof});
  if (line) say("note: " + *line);
  if (!bof || !bof->namesNoVersion())  // the line above says why no sheet is found
    sayMissingSheet(quiet, sheet, refused.error.message, book.source.name, book.overview.names(), false);
  return status;
}

void sayMissingSheet(bool quiet, const std::optional<std::string>& sheet, const std::string& message,
                     const std::string& bookName, const std::vector<std::string>& names, bool asError) {
  if ((quiet && !asError) || !sheet || message.rfind("Requested sheet: ", 0) != 0) return;
  const std::string& asked = *sheet;
  constexpr size_t kShown = 10;
  std::string line = bookName + " has no sheet '" + asked + "'; ";
  if (names.empty()) {
    line += "it has no sheets";
  } else {
    line += names.size() == 1 ? "its one sheet is " : "its " + std::to_string(names.size()) + " sheets are ";
    for (size_t i = 0; i < names.size() && i < kShown; ++i) line += (i > 0 ? ", '" : "'") + names[i] + "'";
    if (names.size() > kShown) line += ", ... (--names lists them all)";
  }
  const std::string folded = foldCase(asked);
  for (const auto& name : names) {
    if (foldCase(name) == folded) {
      line += "; '" + name + "' differs only in case";
      break;
    }
  }
  say(asError ? line : "note: " + line);
  std::error_code error;
  if (!quiet && std::filesystem::is_regular_file(asked, error))
    say("note: '" + asked + "' is a file: several files are read with --all-sheets or --names");
}

int reportFailedList(bool quiet, const std::optional<std::string>& sheet, const Workbook& book,
                     const standin::CallResult& list) {
  printNotes(quiet, list, book.decoder);
  if (list.raised) return reportRefusal(quiet, sheet, book, list);
  say("the plug-in gave no sheet list for " + book.source.name);
  return kExitUsage;
}

void warnOfLaterNamesake(bool quiet, Format format, const Workbook& book,
                         const std::vector<std::string>& names, size_t index) {
  if (quiet || format == Format::Json) return;
  const std::string& bytes = names[index - 1];
  for (size_t i = index; i < names.size(); ++i) {
    if (names[i] == bytes) {
      say("warning: sheets " + std::to_string(index) + " and " + std::to_string(i + 1) + " share the name '" +
          readable(bytes, book.decoder) + "'; the plug-in reads the last sheet of that name");
      return;
    }
  }
}

std::vector<std::string> findingLines(bool quiet, bool texts, const Workbook& book,
                                      const std::optional<std::string>& sheetBytes,
                                      const standin::CallResult& exact) {
  std::vector<std::string> lines;
  if (quiet) return lines;
  if (book.biff4Workbook() && !sheetBytes)
    lines.push_back(describeBiff4Workbook(book.source.name, book.overview.names()) +
                    ": only its first sheet comes back");
  // The same sheet read completely: the last sheet of its name (as UTF-8, from
  // the workbook's code page), as the plug-in reads it, by its place; the one
  // sheet of a file without a sheet list as the overview read it.
  if (!book.hasSheetDirectory()) {
    if (book.overview.gaveSheet()) {
      const auto found = sheetFindings(exact, book.overview, texts);
      lines.insert(lines.end(), found.begin(), found.end());
    } else if (book.biff4Workbook()) {
      const auto names = book.overview.names();
      if (!names.empty()) {
        const auto found =
            sheetFindings(exact, readCompleteAt(book.completeInput(), 0, &reportLeftovers), texts);
        lines.insert(lines.end(), found.begin(), found.end());
      }
    }
    return lines;
  }
  if (!sheetBytes) return lines;
  std::string utf8;
  TextDecoder fromCodePage;
  if (fromCodePage.open(book.charset)) fromCodePage.append(*sheetBytes, utf8);
  const std::vector<std::string> names = book.overview.names();
  const auto last = std::find(names.rbegin(), names.rend(), utf8);
  const CompleteRead complete =
      last != names.rend() ? readCompleteAt(book.completeInput(),
                                            static_cast<size_t>(names.rend() - last) - 1, &reportLeftovers)
                           : readComplete(book.completeInput(), utf8, &reportLeftovers);
  const auto found = sheetFindings(exact, complete, texts);
  lines.insert(lines.end(), found.begin(), found.end());
  return lines;
}

// The exact reading lists at most 256 sheets (the plug-in's slots); the
// complete reading lists them all: said when the workbook has more.
void noteListLimit(bool quiet, const Workbook& book, size_t listed) {
  const size_t all = book.overview.names().size();
  if (quiet || all <= listed) return;
  say("note: the plug-in lists at most " + std::to_string(listed) + " sheets, and this workbook has " +
      std::to_string(all) + ": the last " + std::to_string(all - listed) +
      " are left out; cellsift lists and reads them all without --exact");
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

void warnOfCodePage(bool quiet, const Workbook& book, uint16_t codePage) {
  if (codePage != 0 && !quiet)
    say("warning: " + book.source.name + " declares code page " + std::to_string(codePage) +
        ", which cellsift does not know; its texts are read as Windows-1252");
}

int reportCompleteFailure(bool quiet, const std::optional<std::string>& sheet, const Workbook& book,
                          const CompleteRead& read, const CompleteRead* list) {
  const std::string& message = read.result.error.message;
  if (sheet && isMessage(message, cellsift::kSheetNotFoundFormat)) {
    const std::vector<std::string> names =
        list != nullptr ? list->names()
                        : readComplete(book.completeInput(), std::nullopt, &reportLeftovers).names();
    sayMissingSheet(quiet, sheet, message, book.source.name, names, true);
    return kExitUnreadable;
  }
  const auto words = refusalWords(read.result.error, book.source.name);
  if (!words) return printError(read.result, utf8Texts());
  say(words->sentence);
  return read.encrypted() ? kExitUsage : kExitUnreadable;
}

}  // namespace cli
