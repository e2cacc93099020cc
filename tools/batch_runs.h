// Runs over more than one sheet or file: --all-sheets (every sheet of each
// file, to standard output one after another, or to a file each in a folder),
// and --names over several files.
#pragma once

#include "cli_options.h"
#include "sheet_writer.h"

namespace cli {

// --all-sheets FILE...: the exit status is the worst of every file and sheet.
int runAllSheets(const Options& options, const WriteOptions& writing);

// --names FILE FILE...: each file's list after a line '==> FILE <=='; the
// exit status is the worst of every file.
int runNames(const Options& options, const WriteOptions& writing);

}  // namespace cli
