// The rendering of a run: what a call gave, in the form asked for (CSV, TSV,
// a table, JSON, or --summary), written to the run's destination.
#pragma once

#include <optional>
#include <string>

#include "cli_options.h"
#include "exit_status.h"
#include "out_sink.h"
#include "reading/sheet_grids.h"
#include "reading/text_codec.h"
#include "reading_names.h"
#include "standin/host.h"
#include "workbook.h"

namespace cli {

// The JSON object of a call, to the output of -o or standard output; the exit status.
int writeJsonResult(const Options& options, const standin::CallResult& result);

// Whether the run's output goes to a terminal (standard output, no -o).
bool toTerminal(const Options& options);

// The table of a sheet, cut to the terminal's width (said, unless --quiet).
void writeCellTable(const Options& options, Sink& sink, const SheetGrids& grids, const TextDecoder& decoder);

// The sheet's cells in the readable form asked for (or --summary).
void writeCells(const Options& options, Sink& sink, const Workbook& book, const standin::CallResult& result);

// What the call gave, written to the output of -o or standard output: the JSON
// object, the sheet list, or the sheet (a sheet's run may end without teardown).
RunEnd writeOutcome(const Options& options, const Workbook& book, const standin::CallResult& result,
                    const std::optional<std::string>& sheetBytes);

}  // namespace cli
