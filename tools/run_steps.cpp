#include "run_steps.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "biff_scan.h"
#include "delimited_writer.h"
#include "file_io.h"
#include "findings.h"
#include "json_writer.h"
#include "out_sink.h"
#include "output_file.h"
#include "plugin_loader.h"
#include "standin/vx.h"
#include "summary_writer.h"
#include "table_writer.h"
#include "text_codec.h"

namespace cli {

void say(const std::string& line) {
  const std::string text = "cellsift: " + line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
}

// The output opened, only once there is something to write, so that a failed
// call leaves no file behind.
bool openOutput(OutputFile& output) {
  std::string error;
  if (output.open(error)) return true;
  say(error);
  return false;
}

// Everything is written: the output is made whole (a file renamed into place),
// or left as it was when a write failed.
int finish(Sink& sink, OutputFile& output, int status) {
  if (!sink.flush()) {
    say("cannot write " + output.name() + ": " + std::strerror(sink.error()));
    output.abandon();
    return kExitUsage;
  }
  std::string error;
  if (!output.commit(error)) {
    say(error);
    return kExitUsage;
  }
  return status;
}

namespace {

// The table's width limit: the terminal's, when the table goes to one; else
// $COLUMNS; else none.
size_t tableWidth(const Options& options) {
  if (!options.outputPath && isatty(STDOUT_FILENO)) {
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

// Plug-in texts (console notes, messages) for the terminal.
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

// The plug-in's console notes on standard error, unless --quiet; a note that
// comes again and again is shown once, with its count.
void printNotes(const Options& options, const standin::CallResult& result, const TextDecoder& decoder) {
  if (options.quiet || result.console.empty()) return;
  const std::string notes = readable(collapseNotes(result.console), decoder);
  std::fwrite(notes.data(), 1, notes.size(), stderr);
}

// "Error (IDENTIFIER): MESSAGE" on standard error; the exit status of a raised call.
int printError(const standin::CallResult& result, const TextDecoder& decoder) {
  std::string message = readable(result.error.message, decoder);
  while (!message.empty() && message.back() == '\n') message.pop_back();
  std::fprintf(stderr, "Error (%s): %s\n", result.error.identifier.c_str(), message.c_str());
  return kExitPluginError;
}

// The process ends here: tearing down millions of cell strings one by one would
// take longer than reading them, and the system takes the memory back.
[[noreturn]] void endWithoutTeardown(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

namespace {

// What a file without a sheet list holds, as the start of a line: a BIFF4
// workbook (`biff4Tail` follows) or a single-sheet stream (`streamTail` follows).
std::string oneSheetLine(const Workbook& book, const std::string& biff4Tail, const std::string& streamTail) {
  if (book.facts.biff4Workbook) return describeBiff4Workbook(book.name, book.facts, book.decoder) + biff4Tail;
  return book.name + " is a single-sheet " + versionName(book.facts.biffVersion) + " stream" + streamTail;
}

// The file read and its stream scanned; with --dump-stream, the stream written.
// An exit status when the command ends here.
std::optional<int> readWorkbook(const Options& options, const std::string& path, WorkbookStream& stream,
                                Workbook& book) {
  book.path = path;
  book.name = displayName(path);
  std::string error;
  if (!stream.load(path, error)) {
    say(error);
    return kExitUsage;
  }
  if (options.dumpStream) {
    OutputFile destination(options.outputPath);
    if (!openOutput(destination)) return kExitUsage;
    Sink sink(destination.fd());
    sink.write(std::string_view(reinterpret_cast<const char*>(stream.data()), stream.size()));
    return finish(sink, destination, kExitOk);
  }
  book.facts = scanStream(stream.data(), stream.size());
  return std::nullopt;
}

// Texts: from the workbook's code page to UTF-8, unless asked for as bytes.
void chooseDecoder(const Options& options, Workbook& book) {
  if (options.format == Format::Json || options.rawText) return;
  if (book.facts.codePage) {
    const char* known = iconvNameForCodePage(*book.facts.codePage);
    if (known != nullptr) {
      book.charset = known;
    } else if (!options.quiet) {
      say("warning: " + book.name + " declares code page " + std::to_string(*book.facts.codePage) +
          ", which cellsift does not know; its texts are read as Windows-1252");
    }
  }
  if (!book.decoder.open(book.charset)) {
    if (!options.quiet)
      say(std::string("warning: iconv cannot convert from ") + book.charset +
          "; texts are read as Windows-1252");
    book.charset = "CP1252";
    book.decoder.open(book.charset);
  }
}

// The checks before any call, the decoder, and the stream made the plug-in's
// input. An exit status when the command ends here.
std::optional<int> prepareWorkbook(const Options& options, WorkbookStream& stream, Workbook& book) {
  const bool json = options.format == Format::Json;
  // Its records after FILEPASS (CODEPAGE among them) are encrypted.
  if (!json && book.facts.encrypted) {
    say(book.name + " is an encrypted (password-protected) workbook; cellsift cannot read it");
    return kExitUsage;
  }
  chooseDecoder(options, book);
  if (options.names && !book.facts.hasSheetDirectory() && !json) {
    if (!options.quiet)
      say(oneSheetLine(book,
                       ", kept inside its globals: it has no sheet list, and only its first sheet comes back",
                       ": it has no sheet names"));
    return kExitOk;
  }
  book.size = stream.size();
  book.bareStream = stream.origin() == "a bare BIFF stream";
  book.input = stream.takeArray();
  stream.release();
  book.bytes = static_cast<const uint8_t*>(vxGetData(book.input.get()));
  return std::nullopt;
}

// The JSON object of a call, to the destination.
int writeJsonResult(const Options& options, const standin::CallResult& result) {
  OutputFile destination(options.outputPath);
  if (!openOutput(destination)) return kExitUsage;
  Sink sink(destination.fd());
  writeJson(sink, result);
  return finish(sink, destination, result.raised ? kExitPluginError : kExitOk);
}

}  // namespace

// The error of a raised call, and one line on what the refusal means when the
// stream says; the exit status.
int reportRefusal(const Options& options, const Workbook& book, const standin::CallResult& refused,
                  const std::optional<std::string>& sheetBytes) {
  const int status = printError(refused, book.decoder);
  if (options.quiet) return status;
  std::optional<size_t> offset;
  SheetFacts sheet;
  if (sheetBytes && !sheetBytes->empty() && book.facts.hasSheetDirectory()) {
    offset = sheetStart(book.facts, *sheetBytes);
    if (offset) sheet = scanSheet(book.bytes, book.size, book.facts, *offset, true);
  }
  const std::string message = readable(refused.error.message, book.decoder);
  const std::string sheetName = sheetBytes ? readable(*sheetBytes, book.decoder) : std::string();
  const auto line = explainRefusal(
      {message, book.facts, offset ? &sheet : nullptr, offset, sheetName, book.size, book.bareStream});
  if (line) say("note: " + *line);
  return status;
}

namespace {

// SHEET or --sheet: the name as the plug-in is to get it, in the workbook's code page.
std::optional<int> sheetByName(const Options& options, const Workbook& book, std::string& bytes) {
  const std::string& typed = *options.sheet;
  if (options.format == Format::Json || options.rawText || !isUtf8(typed)) {
    bytes = typed;
  } else {
    const auto encoded = encodeFromUtf8(typed, book.charset);
    if (!encoded) {
      say("the sheet name '" + typed + "' cannot be written in the workbook's code page (" + book.charset +
          "), so no sheet of " + book.name + " has it");
      return kExitUsage;
    }
    bytes = *encoded;
  }
  if (!book.facts.hasSheetDirectory() && options.format != Format::Json && !options.quiet)
    say("note: " + oneSheetLine(book, ": only its first sheet comes back; the sheet name is not used",
                                "; the sheet name is not used"));
  return std::nullopt;
}

}  // namespace

standin::CallResult callForList(standin::PluginEntry entry, const Workbook& book) {
  standin::CallResult list = standin::callPlugin(entry, 2, {book.input.get()});
  reportLeftovers(list);
  return list;
}

bool hasList(const standin::CallResult& list) {
  return !list.raised && list.outputs.size() >= 2 && list.outputs[1] != nullptr;
}

std::vector<std::string> namesOf(const vxArray* list) {
  std::vector<std::string> names(standin::rowsOf(list) * standin::colsOf(list));
  for (size_t i = 0; i < names.size(); ++i) {
    const vxArray* cell = standin::cellAt(list, i);
    if (cell != nullptr) charBytes(cell, names[i]);
  }
  return names;
}

int reportFailedList(const Options& options, const Workbook& book, const standin::CallResult& list) {
  printNotes(options, list, book.decoder);
  if (list.raised) return reportRefusal(options, book, list, std::nullopt);
  say("the plug-in gave no sheet list for " + book.name);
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

namespace {

// --sheet-index N: the N-th name of the sheet list.
std::optional<int> sheetByIndex(const Options& options, standin::PluginEntry entry, const Workbook& book,
                                std::optional<std::string>& sheetBytes) {
  const unsigned index = *options.sheetIndex;
  const std::string asked = "--sheet-index " + std::to_string(index);
  if (!book.facts.hasSheetDirectory()) {
    if (index == 1) return std::nullopt;
    say(oneSheetLine(book, ": only its first sheet comes back; " + asked + " is past it",
                     "; " + asked + " is past its one sheet"));
    return kExitUsage;
  }
  const standin::CallResult list = callForList(entry, book);
  if (!hasList(list))  // the sheet list cannot be had: that call's outcome
    return options.format == Format::Json ? writeJsonResult(options, list)
                                          : reportFailedList(options, book, list);
  const std::vector<std::string> names = namesOf(list.outputs[1].get());
  if (index > names.size()) {
    say(book.name + " has " + std::to_string(names.size()) + (names.size() == 1 ? " sheet" : " sheets") +
        "; " + asked + " is out of range");
    return kExitUsage;
  }
  if (names[index - 1].empty()) {
    say("sheet " + std::to_string(index) + " of " + book.name +
        " has an empty name, which cannot be asked for");
    return kExitUsage;
  }
  warnOfLaterNamesake(options, book, names, index);
  sheetBytes = names[index - 1];
  return std::nullopt;
}

}  // namespace

// The sheet the options ask for, as the bytes the plug-in is to get (none: the
// call without a name). An exit status when the command ends here.
std::optional<int> resolveSheet(const Options& options, standin::PluginEntry entry, const Workbook& book,
                                std::optional<std::string>& sheetBytes) {
  if (options.sheet) {
    std::string bytes;
    if (const auto status = sheetByName(options, book, bytes)) return status;
    sheetBytes = bytes;
    return std::nullopt;
  }
  if (options.sheetIndex) return sheetByIndex(options, entry, book, sheetBytes);
  return std::nullopt;
}

standin::CallResult callPlugin(const Options& options, standin::PluginEntry entry, const Workbook& book,
                               const std::optional<std::string>& sheetBytes) {
  standin::ArrayPtr sheetArray;
  std::vector<const vxArray*> inputs{book.input.get()};
  if (sheetBytes) {
    sheetArray = standin::makeCharRow(*sheetBytes);
    inputs.push_back(sheetArray.get());
  }
  standin::CallResult result = standin::callPlugin(entry, options.outputs, inputs);
  reportLeftovers(result);
  return result;
}

// What of the sheet comes back empty, and why: the command's own findings, one line each.
std::vector<std::string> findingLines(const Options& options, const Workbook& book,
                                      const std::optional<std::string>& sheetBytes) {
  std::vector<std::string> lines;
  if (options.quiet) return lines;
  if (book.facts.biff4Workbook && !sheetBytes)
    lines.push_back(describeBiff4Workbook(book.name, book.facts, book.decoder) +
                    ": only its first sheet comes back");
  const bool directory = book.facts.hasSheetDirectory();
  const std::optional<size_t> start =
      directory ? sheetStart(book.facts, *sheetBytes) : std::optional<size_t>(0);
  if (start) {
    const SheetFacts sheet = scanSheet(book.bytes, book.size, book.facts, *start, directory);
    const auto found = sheetFindings(sheet, book.facts, options.outputs == 2);
    lines.insert(lines.end(), found.begin(), found.end());
  }
  return lines;
}

// The sheet's cells in the readable form asked for.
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
    case Format::Table: {
      const size_t width = tableWidth(options);
      const TableCut cut = writeTable(sink, grids, book.decoder, width);
      if (cut.columnsShown < cut.columnsTotal && !options.quiet) {
        sink.flush();
        say("note: the table shows " + std::to_string(cut.columnsShown) + " of " +
            std::to_string(cut.columnsTotal) + " columns, cut to " + std::to_string(width) +
            " characters; --format csv gives them all");
      }
      break;
    }
    case Format::Json:
      break;
  }
}

// What the call gave, written: the JSON object, the sheet list, or the sheet.
int writeOutcome(const Options& options, const Workbook& book, const standin::CallResult& result,
                 const std::optional<std::string>& sheetBytes) {
  if (options.format == Format::Json) return writeJsonResult(options, result);
  printNotes(options, result, book.decoder);
  if (result.raised) return reportRefusal(options, book, result, sheetBytes);

  OutputFile destination(options.outputPath);
  if (!openOutput(destination)) return kExitUsage;
  Sink sink(destination.fd());
  if (result.outputs.empty()) return finish(sink, destination, kExitOk);  // the plug-in's usage line

  const bool listed =
      options.names || ((!sheetBytes || sheetBytes->empty()) && book.facts.hasSheetDirectory());
  if (listed) {
    if (result.outputs.size() >= 2) writeNames(sink, result.outputs[1].get(), book.decoder);
    return finish(sink, destination, kExitOk);
  }
  for (const auto& line : findingLines(options, book, sheetBytes)) say("note: " + line);
  writeCells(options, sink, book, result);
  endWithoutTeardown(finish(sink, destination, kExitOk));
}

standin::PluginEntry plugin(const Options& options) {
  static bool tried = false;
  static standin::PluginEntry entry = nullptr;
  if (tried) return entry;
  tried = true;
  const std::string pluginPath = options.pluginPath ? *options.pluginPath : defaultPluginPath();
  std::string error;
  entry = loadPlugin(pluginPath, error);
  if (entry == nullptr) say("cannot load the plug-in " + pluginPath + ": " + error);
  return entry;
}

std::optional<int> openWorkbook(const Options& options, const std::string& path, Workbook& book,
                                standin::PluginEntry& entry) {
  WorkbookStream stream;
  if (const auto status = readWorkbook(options, path, stream, book)) return status;
  entry = plugin(options);
  if (entry == nullptr) return kExitUsage;
  return prepareWorkbook(options, stream, book);
}

}  // namespace cli
