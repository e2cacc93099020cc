// The steps of a run of the command, each a function: read a workbook and make
// it the plug-in's input, resolve the sheet asked for, call the plug-in, and
// write what it gave; and what every step says on standard error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "biff_scan.h"
#include "cli_options.h"
#include "out_sink.h"
#include "output_file.h"
#include "standin/host.h"
#include "text_codec.h"
#include "workbook_file.h"

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitPluginError = 1;
constexpr int kExitUsage = 2;

// "cellsift: LINE" on standard error.
void say(const std::string& line);

// The output opened, only once there is something to write, so that a failed
// call leaves no file behind; false when it cannot be (said).
bool openOutput(OutputFile& output);
// Everything is written: the output made whole (a file renamed into place), or
// left as it was when a write failed (said, and the status is kExitUsage).
int finish(Sink& sink, OutputFile& output, int status);

// Plug-in texts (console notes, messages) for the terminal.
std::string readable(const std::string& bytes, const TextDecoder& decoder);

// The warning when the plug-in left memory or arrays behind, or freed badly.
void reportLeftovers(const standin::CallResult& result);
// The plug-in's console notes on standard error, unless --quiet; a note that
// comes again and again is shown once, with its count.
void printNotes(const Options& options, const standin::CallResult& result, const TextDecoder& decoder);
// "Error (IDENTIFIER): MESSAGE" on standard error; the exit status of a raised call.
int printError(const standin::CallResult& result, const TextDecoder& decoder);
// The process ends here, without tearing down what it holds.
[[noreturn]] void endWithoutTeardown(int status);

// A workbook read and scanned, ready for the plug-in's calls.
struct Workbook {
  std::string path;  // as given
  std::string name;  // the file as the messages name it
  StreamFacts facts;
  TextDecoder decoder;
  const char* charset = "CP1252";
  standin::ArrayPtr input;         // the stream, as the plug-in's input
  const uint8_t* bytes = nullptr;  // the same bytes, for the command's own walks
  size_t size = 0;
  bool bareStream = false;
};

// The plug-in, loaded at the first need and kept; null when it cannot be (said once).
standin::PluginEntry plugin(const Options& options);

// One file read and scanned, the plug-in loaded, the checks before any call
// made, and the stream made the plug-in's input. An exit status when the file
// ends there (with --dump-stream, the stream written).
std::optional<int> openWorkbook(const Options& options, const std::string& path, Workbook& book,
                                standin::PluginEntry& entry);

// The error of a raised call, and one line on what the refusal means when the
// stream says; the exit status.
int reportRefusal(const Options& options, const Workbook& book, const standin::CallResult& refused,
                  const std::optional<std::string>& sheetBytes);

// The call for the sheet list (no sheet name), whether it gave one, and its names' bytes.
standin::CallResult callForList(standin::PluginEntry entry, const Workbook& book);
bool hasList(const standin::CallResult& list);
std::vector<std::string> namesOf(const vxArray* list);
// A list call that gave no list, on standard error; the exit status.
int reportFailedList(const Options& options, const Workbook& book, const standin::CallResult& list);
// The plug-in takes the last sheet of a name: a warning when sheet `index`
// (from 1) of `names` shares its name with a later one.
void warnOfLaterNamesake(const Options& options, const Workbook& book, const std::vector<std::string>& names,
                         size_t index);

// The sheet the options ask for, as the bytes the plug-in is to get (none: the
// call without a name). An exit status when the command ends here.
std::optional<int> resolveSheet(const Options& options, standin::PluginEntry entry, const Workbook& book,
                                std::optional<std::string>& sheetBytes);

// The plug-in's call for the sheet (none: no name), with options.outputs outputs.
standin::CallResult callPlugin(const Options& options, standin::PluginEntry entry, const Workbook& book,
                               const std::optional<std::string>& sheetBytes);

// What of the sheet comes back empty, and why: the command's own findings, one
// line each (none under --quiet).
std::vector<std::string> findingLines(const Options& options, const Workbook& book,
                                      const std::optional<std::string>& sheetBytes);
// The sheet's cells in the readable form asked for (or --summary).
void writeCells(const Options& options, Sink& sink, const Workbook& book, const standin::CallResult& result);
// What the call gave, written to the output of -o or standard output: the JSON
// object, the sheet list, or the sheet. The exit status.
int writeOutcome(const Options& options, const Workbook& book, const standin::CallResult& result,
                 const std::optional<std::string>& sheetBytes);

}  // namespace cli
