#include "messages.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "exit_status.h"
#include "file_names.h"
#include "findings.h"
#include "reading/complete_call.h"
#include "reading_names.h"

namespace cli {

std::string withControlsEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b != 0x7F) {
      out.push_back(ch);
    } else if (ch == '\t' || ch == '\n' || ch == '\r') {
      out += ch == '\t' ? "\\t" : ch == '\n' ? "\\n" : "\\r";
    } else {
      out += {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
    }
  }
  return out;
}

void say(const std::string& line) {
  const std::string text = "cellsift: " + withControlsEscaped(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string readable(const std::string& bytes, const TextDecoder& decoder) {
  std::string out;
  decoder.append(bytes, out);
  return out;
}

// A block left live or a bad free is a fault of the plug-in. After an error of
// the host's own (out of memory, a bad request) the call ended inside the host,
// and the blocks then live are the host's to take back, as it does: they are
// no fault. Arrays that a call made and did not hand over are the host's to free
// when the call raised an error (the plug-in never destroys a host array);
// after a normal return there should be none.
void reportLeftovers(const standin::CallResult& result) {
  const size_t blocks = result.hostRaised ? 0 : result.blocksLeft;
  const size_t arrays = result.raised ? 0 : result.arraysLeft;
  if (blocks > 0 || arrays > 0 || result.badFrees > 0)
    say("warning: the plug-in left " + std::to_string(blocks) + " memory block(s) and " +
        std::to_string(arrays) + " array(s) behind, and made " + std::to_string(result.badFrees) +
        " bad free(s)");
}

void printNotes(const Options& options, const standin::CallResult& result, const TextDecoder& decoder) {
  if (options.quiet || result.console.empty()) return;
  const std::string notes = readable(groupNotes(result.console), decoder);
  std::fwrite(notes.data(), 1, notes.size(), stderr);
}

int printError(const standin::CallResult& result, const TextDecoder& decoder) {
  std::string message = readable(result.error.message, decoder);
  while (!message.empty() && message.back() == '\n') message.pop_back();
  std::fprintf(stderr, "Error (%s): %s\n", result.error.identifier.c_str(),
               withControlsEscaped(message).c_str());
  return callStatus(result);
}

int callStatus(const standin::CallResult& result) {
  if (!result.raised) return kExitOk;
  return memoryFault(result) == MemoryFault::System ? kExitOutOfMemory : kExitUnreadable;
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

int reportRefusal(const Options& options, const Workbook& book, const standin::CallResult& refused,
                  const std::optional<std::string>&) {
  const int status = printError(refused, book.decoder);
  if (options.quiet) return status;
  const bool bareStream = book.source.kind == StreamKind::Bare;
  const auto bof = firstBof(book.input.get());
  const auto line = explainRefusal({refused.error.message, book.overview, bareStream, bof});
  if (line) say("note: " + *line);
  if (!bof || !bof->namesNoVersion())  // the line above says why no sheet is found
    sayMissingSheet(options, refused.error.message, book.source.name, book.overview.names(), false);
  return status;
}

void sayMissingSheet(const Options& options, const std::string& message, const std::string& bookName,
                     const std::vector<std::string>& names, bool asError) {
  if ((options.quiet && !asError) || !options.sheet || message.rfind("Requested sheet: ", 0) != 0) return;
  const std::string& asked = *options.sheet;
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
  if (!options.quiet && std::filesystem::is_regular_file(asked, error))
    say("note: '" + asked + "' is a file: several files are read with --all-sheets or --names");
}

int reportFailedList(const Options& options, const Workbook& book, const standin::CallResult& list) {
  printNotes(options, list, book.decoder);
  if (list.raised) return reportRefusal(options, book, list, std::nullopt);
  say("the plug-in gave no sheet list for " + book.source.name);
  return kExitUsage;
}

void warnOfLaterNamesake(const Options& options, const Workbook& book, const std::vector<std::string>& names,
                         size_t index) {
  if (options.quiet || options.format == Format::Json) return;
  const std::string& bytes = names[index - 1];
  for (size_t i = index; i < names.size(); ++i) {
    if (names[i] == bytes) {
      say("warning: sheets " + std::to_string(index) + " and " + std::to_string(i + 1) + " share the name '" +
          readable(bytes, book.decoder) + "'; the plug-in reads the last sheet of that name");
      return;
    }
  }
}

std::vector<std::string> findingLines(const Options& options, const Workbook& book,
                                      const std::optional<std::string>& sheetBytes,
                                      const standin::CallResult& exact) {
  std::vector<std::string> lines;
  if (options.quiet) return lines;
  if (book.biff4Workbook() && !sheetBytes)
    lines.push_back(describeBiff4Workbook(book.source.name, book.overview.names()) +
                    ": only its first sheet comes back");
  // The same sheet read completely: the last sheet of its name (as UTF-8, from
  // the workbook's code page), as the plug-in reads it, by its place; the one
  // sheet of a file without a sheet list as the overview read it.
  if (!book.hasSheetDirectory()) {
    if (book.overview.gaveSheet()) {
      const auto found = sheetFindings(exact, book.overview, options.outputs == 2);
      lines.insert(lines.end(), found.begin(), found.end());
    } else if (book.biff4Workbook()) {
      const auto names = book.overview.names();
      if (!names.empty()) {
        const auto found = sheetFindings(exact, readCompleteAt(book.completeInput(), 0, &reportLeftovers),
                                         options.outputs == 2);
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
  const auto found = sheetFindings(exact, complete, options.outputs == 2);
  lines.insert(lines.end(), found.begin(), found.end());
  return lines;
}

// The exact reading lists at most 256 sheets (the plug-in's slots); the
// complete reading lists them all: said when the workbook has more.
void noteListLimit(const Options& options, const Workbook& book, size_t listed) {
  const size_t all = book.overview.names().size();
  if (options.quiet || all <= listed) return;
  say("note: the plug-in lists at most " + std::to_string(listed) + " sheets, and this workbook has " +
      std::to_string(all) + ": the last " + std::to_string(all - listed) +
      " are left out; cellsift lists and reads them all without --exact");
}

}  // namespace cli
