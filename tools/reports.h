// What the command tells on standard error beyond its low-level saying
// (saying.h): the plug-in's notes, and what a refusal, a cut sheet or sheet
// list, an unknown code page, a missing sheet or a sheet that comes back empty
// means, from the complete reading beside the exact one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli_options.h"
#include "reading/complete_call.h"
#include "reading/text_codec.h"
#include "reading_names.h"
#include "saying.h"
#include "standin/host.h"
#include "workbook.h"

namespace cli {

// The plug-in's console notes on standard error, unless `quiet` (--quiet); a note that
// comes again and again is shown once, with its count.
void printNotes(bool quiet, const standin::CallResult& result, const TextDecoder& decoder);

// What a file without a sheet list holds, as the start of a line: a BIFF4
// workbook (`biff4Tail` follows) or a single-sheet stream (`streamTail` follows).
std::string oneSheetLine(const Workbook& book, const std::string& biff4Tail, const std::string& streamTail);

// The error of a raised call, and one line on what the refusal means when the
// stream says (not when `quiet`), and the missing sheet (`sheet`: the one
// asked for by name); the exit status.
int reportRefusal(bool quiet, const std::optional<std::string>& sheet, const Workbook& book,
                  const standin::CallResult& refused);
// When `message` says that the sheet asked for (`sheet`) is not in
// `bookName`: a line that says so with the sheets that it has (and the one that
// differs only in case) and, when the name is a file, a note on how several
// files are read (not when `quiet`). `asError`: the line is the complete
// reading's error, said when `quiet` too; else it is a note after the plug-in's error.
void sayMissingSheet(bool quiet, const std::optional<std::string>& sheet, const std::string& message,
                     const std::string& bookName, const std::vector<std::string>& names, bool asError);
// A list call that gave no list, on standard error (its notes and its refusal
// as reportRefusal says it); the exit status.
int reportFailedList(bool quiet, const std::optional<std::string>& sheet, const Workbook& book,
                     const standin::CallResult& list);
// The plug-in takes the last sheet of a name: a warning when sheet `index`
// (from 1) of `names` shares its name with a later one; none when `quiet`, or
// in the JSON form (--call's object).
void warnOfLaterNamesake(bool quiet, Format format, const Workbook& book,
                         const std::vector<std::string>& names, size_t index);
// What of the sheet comes back empty in the exact call `exact`, and why: the
// cells that the complete reading of the same sheet has and the call lacks, one
// line each (none when `quiet`, and then the complete reading is not made).
// `texts`: the call asked for the text output.
std::vector<std::string> findingLines(bool quiet, bool texts, const Workbook& book,
                                      const std::optional<std::string>& sheetBytes,
                                      const standin::CallResult& exact);

// The exact reading's sheet list of `listed` names: a note when the workbook
// has more sheets than the plug-in lists, unless `quiet`.
void noteListLimit(bool quiet, const Workbook& book, size_t listed);

// A complete reading that raised, on standard error, with what the command
// cannot give; the exit status (kExitUsage for an encrypted workbook). `list`: the
// workbook's sheet list when the caller has read it already, or null; `sheet`:
// the sheet asked for by name, whose missing is said with the sheets there.
int reportCompleteFailure(bool quiet, const std::optional<std::string>& sheet, const Workbook& book,
                          const CompleteRead& read, const CompleteRead* list = nullptr);

// A call that the input's end cut (facts.cut), said on standard error, and
// kExitUnreadable; kExitOk for a call that was not cut. For a sheet: which
// sheet (`sheetName`, as the run names it) stops after which row; for the sheet
// list: that the workbook's globals are cut.
int reportCutSheet(const Workbook& book, const CompleteRead& read, const std::string& sheetName);
int reportCutList(const Workbook& book, const cellsift::WorkbookFacts& facts);

// A code page that the workbook declares and the command does not know (none
// when `codePage` is 0, or when `quiet`): its texts are read as Windows-1252.
void warnOfCodePage(bool quiet, const Workbook& book, uint16_t codePage);

}  // namespace cli
