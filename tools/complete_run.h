// The complete reading's runs: a sheet, the sheet list, or every sheet, read
// by the plug-in's core linked into the command (complete_call.h), and written
// in the form asked for: CSV, TSV, a table, JSON or --summary, with every
// cell's kind.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli_options.h"
#include "exit_status.h"
#include "out_sink.h"
#include "reading/complete_call.h"
#include "reading_names.h"
#include "workbook.h"

namespace cli {

// FILE [SHEET]: the sheet, the sheet list, or the one sheet of a file without
// one. `held` keeps the sheet's call, so that the process can end without
// freeing it.
RunEnd runComplete(const Options& options, Workbook& book, CompleteRead& held);

// The sheet that `read` gave, in the form asked for; `sheetName` (UTF-8) for the JSON form.
void writeCompleteSheet(const Options& options, Sink& sink, const Workbook& book, const CompleteRead& read,
                        const std::string& sheetName);

// A complete reading that raised, on standard error, with what the command
// cannot give; the exit status (kExitUsage for an encrypted workbook). `list`: the
// workbook's sheet list when the caller has read it already, or null.
int reportCompleteFailure(const Options& options, const Workbook& book, const CompleteRead& read,
                          const CompleteRead* list = nullptr);

// A call that the input's end cut (facts.cut), said on standard error, and
// kExitUnreadable; kExitOk for a call that was not cut. For a sheet: which
// sheet (`sheetName`, as the run names it) stops after which row; for the sheet
// list: that the workbook's globals are cut.
int reportCutSheet(const Workbook& book, const CompleteRead& read, const std::string& sheetName);
int reportCutList(const Workbook& book, const cellsift::WorkbookFacts& facts);

// What a call says beside its outputs: a code page the command does not know.
void warnOfCodePage(const Options& options, const Workbook& book, const CompleteRead& read);

// The name a sheet of a file without a sheet list goes by: the file's stem.
std::string oneSheetName(const Workbook& book);

// The sheet list of a file without one, as --names writes it: its one sheet,
// named after the file as --all-sheets names it (a note for a BIFF4 workbook,
// whose sheets past the first the exact reading does not give); the exit status.
int writeOneSheetList(const Options& options, const Workbook& book);

}  // namespace cli
