// What the command says on standard error: its own lines, the plug-in's
// console notes and errors, and what a refusal or a sheet that comes back empty
// means, from the complete reading beside the exact one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli_options.h"
#include "reading/text_codec.h"
#include "reading_names.h"
#include "standin/host.h"
#include "workbook.h"

namespace cli {

// "cellsift: LINE" on standard error, its control characters escaped.
void say(const std::string& line);

// `text` with its control characters (a sheet name's ESC, BEL, CR, LF) shown as
// \t, \n, \r or \xHH, for the terminal: a header line, a message.
std::string withControlsEscaped(std::string_view text);

// Plug-in texts (console notes, messages) for the terminal.
std::string readable(const std::string& bytes, const TextDecoder& decoder);

// The warning when the plug-in left memory or arrays behind, or freed badly.
void reportLeftovers(const standin::CallResult& result);
// The plug-in's console notes on standard error, unless --quiet; a note that
// comes again and again is shown once, with its count.
void printNotes(const Options& options, const standin::CallResult& result, const TextDecoder& decoder);
// "Error (IDENTIFIER): MESSAGE" on standard error; the exit status of a raised call.
int printError(const standin::CallResult& result, const TextDecoder& decoder);
// The exit status of a call: 0 when it returned; when it raised, 1, or 3 when
// the system gave it no more memory (a sheet past a call's limit is 1: it is
// too large to read anywhere).
int callStatus(const standin::CallResult& result);

// What a file without a sheet list holds, as the start of a line: a BIFF4
// workbook (`biff4Tail` follows) or a single-sheet stream (`streamTail` follows).
std::string oneSheetLine(const Workbook& book, const std::string& biff4Tail, const std::string& streamTail);

// The error of a raised call, and one line on what the refusal means when the
// stream says; the exit status.
int reportRefusal(const Options& options, const Workbook& book, const standin::CallResult& refused,
                  const std::optional<std::string>& sheetBytes);
// When `message` says that the sheet asked for (options.sheet) is not in
// `bookName`: a line that says so with the sheets that it has (and the one that
// differs only in case) and, when the name is a file, a note on how several
// files are read. `asError`: the line is the complete reading's error, said
// under --quiet too; else it is a note after the plug-in's error.
void sayMissingSheet(const Options& options, const std::string& message, const std::string& bookName,
                     const std::vector<std::string>& names, bool asError);
// A list call that gave no list, on standard error; the exit status.
int reportFailedList(const Options& options, const Workbook& book, const standin::CallResult& list);
// The plug-in takes the last sheet of a name: a warning when sheet `index`
// (from 1) of `names` shares its name with a later one.
void warnOfLaterNamesake(const Options& options, const Workbook& book, const std::vector<std::string>& names,
                         size_t index);
// What of the sheet comes back empty in the exact call `exact`, and why: the
// cells that the complete reading of the same sheet has and the call lacks, one
// line each (none under --quiet, when the complete reading is not made).
std::vector<std::string> findingLines(const Options& options, const Workbook& book,
                                      const std::optional<std::string>& sheetBytes,
                                      const standin::CallResult& exact);

// The exact reading's sheet list of `listed` names: a note when the workbook
// has more sheets than the plug-in lists.
void noteListLimit(const Options& options, const Workbook& book, size_t listed);

}  // namespace cli
