// The rendering of an exact run: what a call gave, in the form asked for (the
// call's JSON object, the sheet list, or the sheet through writeSheet), written
// to the run's destination.
#pragma once

#include <optional>
#include <string>

#include "cli_options.h"
#include "exit_status.h"
#include "reading_names.h"
#include "sheet_writer.h"
#include "standin/host.h"
#include "workbook.h"

namespace cli {

// The JSON object of a call, to the file `outputPath` (-o) or standard output; the exit status.
int writeJsonResult(const std::optional<std::string>& outputPath, const standin::CallResult& result);

// What the call gave, written to the output of -o or standard output: the JSON
// object, the sheet list, or the sheet (a sheet's run may end without teardown).
RunEnd writeOutcome(const Options& options, const WriteOptions& writing, const Workbook& book,
                    const standin::CallResult& result, const std::optional<std::string>& sheetBytes);

}  // namespace cli
