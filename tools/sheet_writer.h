// Writing a sheet, or a sheet list, in the form asked for: what of the command
// line writing reads (WriteOptions, made once after it is read), and the one
// entry for a sheet (writeSheet), which chooses the form's writer: CSV, TSV,
// the table, JSON or --summary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli_options.h"
#include "out_sink.h"
#include "reading/complete_call.h"
#include "reading/sheet_grids.h"
#include "reading/text_codec.h"
#include "reading_names.h"
#include "standin/host.h"

namespace cli {

// What the writers read of the command line.
struct WriteOptions {
  Format format = Format::Csv;  // with the exact reading, Json is --call's object, which writeJson writes
  bool summary = false;         // --summary: what the sheet holds instead of its cells
  bool shown = false;           // --shown: cells as their formats show them
  bool serialDates = false;     // --dates serial: a date as its serial number
  bool quiet = false;           // --quiet: no notes beside what is written (a table cut to its width)
  bool toTerminal = false;      // standard output is a terminal (no -o): a list's names escaped
  size_t tableWidth = 0;        // the table's width limit (0: none)
  bool details = false;         // --details: the sheet's details after its cells (JSON)
  bool formulas = false;        // --formulas: a formula's text in place of its value
};

// The writers' options of `options`: made once, after the command line is read.
// The table's width is the terminal's when it goes to one, else $COLUMNS.
WriteOptions writeOptionsOf(const Options& options);

// A sheet as a reading gave it: its grids (the complete reading's with their
// kinds and date system), the decoder of its texts, and, for the complete
// reading's JSON form, the names of its file and its sheet (UTF-8).
struct SheetToWrite {
  SheetGrids grids;
  const TextDecoder* decoder = nullptr;
  bool complete = false;
  std::string_view file;
  std::string_view sheet;
  // What the sheet holds beyond its values, when the reading was asked for it.
  const cellsift::reading::SheetDetails* details = nullptr;
  const FormulaTexts* formulas = nullptr;  // --formulas: each formula's text by its cell
};
// The exact call's sheet, its texts read by `decoder`.
SheetToWrite exactSheet(const standin::CallResult& result, const TextDecoder& decoder);
// The complete reading's sheet, named `sheet` in `file`.
SheetToWrite completeSheet(const CompleteRead& read, std::string_view file, std::string_view sheet,
                           const cellsift::reading::SheetDetails* details = nullptr);

// The sheet in the form asked for. A table cut to its width says so on standard
// error (unless --quiet).
void writeSheet(const WriteOptions& writing, Sink& sink, const SheetToWrite& sheet);

// The complete reading's sheet list of `file`: one name a line, or JSON's object.
// `states`, each sheet's state in order (the list read with its details; the
// sheets past it visible), marks the sheets that are not visible in JSON
// ("states") and the table ("  (hidden)"); CSV and TSV give the names alone.
void writeSheetList(const WriteOptions& writing, Sink& sink, std::string_view file,
                    const std::vector<std::string>& names, const std::vector<SheetState>& states = {});

// The extension of a file that holds one sheet in the form asked for.
const char* fileExtension(const WriteOptions& writing);

}  // namespace cli
