#include "batch_runs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "complete_run.h"
#include "delimited_writer.h"
#include "destination.h"
#include "exit_status.h"
#include "file_names.h"
#include "findings.h"
#include "json_writer.h"
#include "plugin_call.h"
#include "reports.h"
#include "sheet_writer.h"
#include "workbook.h"

namespace cli {
namespace {

// Where the sheets of one file go: standard output, one after another, or a
// file each in a folder.
struct SheetTarget {
  Sink* sink = nullptr;          // standard output
  std::string header;            // before the sheet's name in the line that heads it: "FILE: " or nothing
  const Folder* root = nullptr;  // else the folder given with -o
  std::string subfolder;         // and the file's own folder in it, if any
  Folder folder;                 // the one written into, opened at the first sheet written
  bool folderTried = false;
  bool folderOpen = false;
  const InputFiles* inputs = nullptr;
  NameSet names;  // the file names given out in the folder
};

// Files can be made in `folder`; false when they cannot (said once for the
// folder, not once a sheet).
bool canWriteIn(const std::string& folder) {
#if defined(_WIN32)
  (void)folder;
#else
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    say("cannot write in the folder " + folder + ": " + std::strerror(errno));
    return false;
  }
#endif
  return true;
}

// One sheet's output, to where the target says: `write` writes it.
int writeSheetOutput(const WriteOptions& writing, SheetTarget& target, const std::string& shown,
                     const std::function<void(Sink&)>& write) {
  if (target.sink != nullptr) {
    if (writing.format != Format::Json)
      target.sink->write("==> " + withControlsEscaped(target.header + shown) + " <==\n");
    write(*target.sink);
    return kExitOk;
  }
  if (!target.folderTried) {
    target.folderTried = true;
    std::string error;
    target.folderOpen = target.subfolder.empty() || target.root->sub(target.subfolder, target.folder, error);
    if (!target.folderOpen) say(error);  // once: the file's other sheets are not written either
  }
  if (!target.folderOpen) return kExitUsage;
  const Folder& folder = target.subfolder.empty() ? *target.root : target.folder;
  const std::string name = target.names.take(safeFileName(shown)) + fileExtension(writing);
  if (target.inputs->holds(folder, name)) {
    say(folder.path() + name + " is an input file; cellsift does not write over its input");
    return kExitUsage;
  }
  Destination destination(folder, name);
  if (!destination.open()) return kExitUsage;
  write(destination.sink());
  return destination.finish(kExitOk);
}

// Sheet `index` of `names` (from 0), called for and written. `names` holds one
// empty name for a file without a sheet list, whose one sheet is called for
// without a name.
int writeSheetOfAll(const Options& options, const WriteOptions& writing, standin::PluginEntry entry,
                    const Workbook& book, SheetTarget& target, const std::vector<std::string>& names,
                    size_t index, const std::string& workbookNotes) {
  const bool directory = book.hasSheetDirectory();
  const std::string& bytes = names[index];
  const std::string shown = directory ? readable(bytes, book.decoder) : fileStem(book.source.path);
  const std::string where = book.source.name + ": sheet '" + shown + "' (" + std::to_string(index + 1) +
                            " of " + std::to_string(names.size()) + ")";
  if (directory && bytes.empty()) {
    say(where + " has an empty name, which cannot be asked for");
    return kExitUnreadable;
  }
  if (directory) warnOfLaterNamesake(options.quiet, options.format, book, names, index + 1);
  const std::optional<std::string> sheetBytes = directory ? std::optional<std::string>(bytes) : std::nullopt;
  const standin::CallResult result = callForSheet(options.outputs, entry, book, sheetBytes);

  if (options.format == Format::Json) {
    // The object carries the error; standard error says which sheet it was.
    int refused = kExitOk;
    if (result.raised) {
      say(where + " was not read:");
      refused = printError(result, book.decoder);
    }
    const std::vector<JsonLabel> labels{{"file", book.source.path, true}, {"sheet", bytes, false}};
    const int written =
        writeSheetOutput(writing, target, shown, [&](Sink& sink) { writeJson(sink, result, labels); });
    return std::max(written, refused);
  }

  const bool cells = !result.raised && !result.outputs.empty();
  const std::vector<std::string> lines =
      cells ? findingLines(options.quiet, options.outputs == 2, book, sheetBytes, result)
            : std::vector<std::string>();
  // The sheet's own notes: those of the workbook were shown before its sheets.
  const std::string ownNotes = options.quiet ? std::string() : notesBeyond(result.console, workbookNotes);
  if (result.raised || !ownNotes.empty() || !lines.empty())
    say(where + (result.raised ? " was not read:" : ":"));
  const std::string notes = readable(groupNotes(ownNotes), book.decoder);
  std::fwrite(notes.data(), 1, notes.size(), stderr);
  if (result.raised) return reportRefusal(options.quiet, options.sheet, book, result);
  for (const auto& line : lines) say("note: " + line);
  if (!cells) return kExitOk;  // the plug-in's usage line
  return writeSheetOutput(writing, target, shown,
                          [&](Sink& sink) { writeSheet(writing, sink, exactSheet(result, book.decoder)); });
}

// The complete reading of sheet `index` of the list (from 0, of `count`), named
// `name`, read by its place (whatever its name, which another sheet may have
// too, or which may be empty); or of the one sheet `oneSheet` of a file without
// a sheet list; written.
int writeCompleteSheetOfAll(const Options& options, const WriteOptions& writing, const Workbook& book,
                            SheetTarget& target, const std::string& name, size_t index, size_t count,
                            const CompleteRead* oneSheet, const SheetDetails* oneSheetDetails) {
  const std::string where = book.source.name + ": sheet '" + name + "' (" + std::to_string(index + 1) +
                            " of " + std::to_string(count) + ")";
  CompleteRead atPlace;
  SheetDetails details;
  const bool detailed = writing.details || writing.formulas;
  if (oneSheet == nullptr)
    atPlace = readCompleteAt(book.completeInput(), index, &reportLeftovers, {nullptr, nullptr},
                             detailed ? &details : nullptr, options.shown);
  const SheetDetails* shownDetails = !detailed ? nullptr : oneSheet != nullptr ? oneSheetDetails : &details;
  const CompleteRead& read = oneSheet != nullptr ? *oneSheet : atPlace;
  if (read.result.raised) {
    say(where + " was not read:");
    return std::max(reportCompleteFailure(options.quiet, options.sheet, book, read), kExitUnreadable);
  }
  warnOfCodePage(options.quiet, book, read.unknownCodePage);
  const int written = writeSheetOutput(writing, target, name, [&](Sink& sink) {
    writeSheet(writing, sink, completeSheet(read, book.source.path, name, shownDetails));
  });
  return std::max(written, reportCutSheet(book, read, name));
}

// Every sheet of one file read completely, in the order of its list.
int writeAllSheetsComplete(const Options& options, const WriteOptions& writing, const Workbook& book,
                           SheetTarget& target) {
  SheetDetails oneSheetDetails;  // a file without a sheet list: its one sheet's
  const CompleteRead list =
      readComplete(book.completeInput(), std::nullopt, &reportLeftovers, {nullptr, nullptr},
                   writing.details || writing.formulas ? &oneSheetDetails : nullptr, options.shown);
  if (list.result.raised) {
    say(book.source.name + ": its sheet list was not read:");
    return reportCompleteFailure(options.quiet, options.sheet, book, list);
  }
  if (list.gaveSheet())
    return writeCompleteSheetOfAll(options, writing, book, target, oneSheetName(book), 0, 1, &list,
                                   &oneSheetDetails);
  const std::vector<std::string> names = list.names();
  int worst = kExitOk;
  for (size_t i = 0; i < names.size(); ++i)
    worst = std::max(worst, writeCompleteSheetOfAll(options, writing, book, target, names[i], i, names.size(),
                                                    nullptr, nullptr));
  return worst;
}

// The notes that the plug-in prints for every sheet of the workbook, while it
// reads its globals (its shared strings, for one): those of a call for a
// sheet that no workbook can have (a name longer than a sheet name can be),
// shown once in a few lines. None under --quiet or --call, or for a file
// without a sheet list.
std::string notesOnTheWorkbook(const Options& options, standin::PluginEntry entry, const Workbook& book) {
  if (options.quiet || options.format == Format::Json || !book.hasSheetDirectory()) return {};
  const standin::CallResult globals = callForSheet(options.outputs, entry, book, std::string(300, '-'));
  if (!globals.raised || globals.error.message.rfind("Requested sheet: ", 0) != 0 || globals.console.empty())
    return {};
  say(book.source.name + ": notes on the workbook, for each of its sheets:");
  const std::string notes = readable(groupNotes(globals.console), book.decoder);
  std::fwrite(notes.data(), 1, notes.size(), stderr);
  return globals.console;
}

// Every sheet of one file, in the order of its list.
int writeAllSheets(const Options& options, const WriteOptions& writing, standin::PluginEntry entry,
                   const Workbook& book, SheetTarget& target) {
  if (!options.exact()) return writeAllSheetsComplete(options, writing, book, target);
  std::vector<std::string> names{""};
  if (book.hasSheetDirectory()) {
    const standin::CallResult list = callForList(entry, book);
    if (!hasList(list)) {
      say(book.source.name + ": its sheet list was not read:");
      return reportFailedList(options.quiet, options.sheet, book, list);
    }
    names = namesOf(list.outputs[1].get());
    noteListLimit(options.quiet, book, names.size());
  }
  const std::string workbookNotes = notesOnTheWorkbook(options, entry, book);
  int worst = kExitOk;
  for (size_t i = 0; i < names.size(); ++i)
    worst = std::max(worst, writeSheetOfAll(options, writing, entry, book, target, names, i, workbookNotes));
  return worst;
}

// Each file of the command line opened in turn and handed to `each`; a file that
// cannot be opened is reported and passed over. The worst exit status of all.
int eachWorkbook(const Options& options,
                 const std::function<int(const Workbook&, standin::PluginEntry)>& each) {
  int worst = kExitOk;
  for (const auto& path : options.files) {
    Workbook book(path);
    standin::PluginEntry entry = nullptr;
    const auto status = openWorkbook(options, book, entry);
    worst = std::max(worst, status ? *status : each(book, entry));
  }
  return worst;
}

// One file's sheet list read completely, after a line '==> FILE <==' (JSON: an object).
int writeNamesComplete(const Options& options, const WriteOptions& writing, Sink& sink,
                       const Workbook& book) {
  SheetDetails details;  // the sheets' states
  const CompleteRead list =
      readComplete(book.completeInput(), std::nullopt, &reportLeftovers, {nullptr, nullptr}, &details);
  if (list.result.raised) {
    say(book.source.name + ": its sheet list was not read:");
    return reportCompleteFailure(options.quiet, options.sheet, book, list);
  }
  const std::vector<std::string> names = list.gaveSheet() ? std::vector{oneSheetName(book)} : list.names();
  if (writing.format != Format::Json) sink.write("==> " + withControlsEscaped(book.source.name) + " <==\n");
  writeSheetList(writing, sink, book.source.path, names, details.sheetStates);
  return list.gaveSheet() ? kExitOk : reportCutList(book, list.facts);
}

}  // namespace

int runAllSheets(const Options& options, const WriteOptions& writing) {
  const bool several = options.files.size() > 1;
  Folder root;
  if (options.outputPath) {
    std::string error;
    if (!root.open(*options.outputPath, error)) {  // at once: a folder that cannot be made ends the run
      say(error);
      return kExitUsage;
    }
    std::string shown = *options.outputPath;
    if (shown.back() != '/') shown += '/';
    if (!canWriteIn(shown)) return kExitUsage;  // a folder that takes no files, before a sheet is read
  }
  const InputFiles inputs(options.files);
  Destination standardOutput(std::nullopt);
  Sink* sink = nullptr;
  if (!options.outputPath && standardOutput.open()) sink = &standardOutput.sink();
  NameSet subfolders;
  int worst = eachWorkbook(options, [&](const Workbook& book, standin::PluginEntry entry) {
    SheetTarget target;
    target.sink = sink;
    target.inputs = &inputs;
    if (several) target.header = book.source.name + ": ";
    if (options.outputPath) {
      target.root = &root;
      // Standard input among other files: its sheets go to a folder "stdin".
      if (several)
        target.subfolder =
            subfolders.take(safeFileName(book.source.path == "-" ? "stdin" : fileStem(book.source.path)));
    }
    const int status = writeAllSheets(options, writing, entry, book, target);
    if (target.folderOpen && !target.subfolder.empty()) target.folder.removeIfEmptyAndMade();
    return status;
  });
  if (sink != nullptr) worst = std::max(worst, standardOutput.finish(kExitOk));
  root.removeIfEmptyAndMade();  // a run that wrote nothing leaves no folder behind
  return worst;
}

int runNames(const Options& options, const WriteOptions& writing) {
  Destination output(options.outputPath);
  if (!output.open()) return kExitUsage;
  Sink& sink = output.sink();
  const int worst = eachWorkbook(options, [&](const Workbook& book, standin::PluginEntry entry) {
    if (!options.exact()) return writeNamesComplete(options, writing, sink, book);
    if (!book.hasSheetDirectory() && options.format != Format::Json) {
      sink.write("==> " + withControlsEscaped(book.source.name) + " <==\n" + oneSheetName(book) + "\n");
      return kExitOk;
    }
    const standin::CallResult list = callForList(entry, book);
    if (options.format == Format::Json) {
      writeJson(sink, list, {{"file", book.source.path, true}});
      return callStatus(list);
    }
    if (!hasList(list)) {
      say(book.source.name + ": its sheet list was not read:");
      return reportFailedList(options.quiet, options.sheet, book, list);
    }
    printNotes(options.quiet, list, book.decoder);
    noteListLimit(options.quiet, book, standin::rowsOf(list.outputs[1].get()));
    sink.write("==> " + withControlsEscaped(book.source.name) + " <==\n");
    writeNames(sink, list.outputs[1].get(), book.decoder, writing.toTerminal);
    return kExitOk;
  });
  return std::max(worst, output.finish(kExitOk));
}

}  // namespace cli
