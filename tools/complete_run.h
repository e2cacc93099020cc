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
#include "reading/complete_call.h"
#include "reading_names.h"
#include "sheet_writer.h"
#include "workbook.h"

namespace cli {

// FILE [SHEET]: the sheet, the sheet list, or the one sheet of a file without
// one. `held` keeps the sheet's call, so that the process can end without
// freeing it.
RunEnd runComplete(const Options& options, const WriteOptions& writing, Workbook& book, CompleteRead& held);

// The name a sheet of a file without a sheet list goes by: the file's stem.
std::string oneSheetName(const Workbook& book);

// The sheet list of a file without one, as --names writes it (to the file
// `outputPath`, -o, or standard output): its one sheet,
// named after the file as --all-sheets names it (a note for a BIFF4 workbook,
// whose sheets past the first the exact reading does not give); the exit status.
int writeOneSheetList(const WriteOptions& writing, const std::optional<std::string>& outputPath,
                      const Workbook& book);

}  // namespace cli
