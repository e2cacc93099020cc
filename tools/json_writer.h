// The JSON form of a call: its console, its error and its outputs, exactly as the
// plug-in gave them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "out_sink.h"
#include "reading/sheet_details.h"
#include "reading/sheet_grids.h"
#include "reading_names.h"
#include "standin/host.h"

namespace cli {

// A key put before the call's own in the object: which file and sheet a call of
// a whole-workbook run read.
struct JsonLabel {
  const char* key;
  std::string_view text;
  bool utf8;  // the text is UTF-8 (a file name) and stays so; else mapped byte for byte
};

// The JSON object of one call: the labels, then console, error, outputs. Texts
// are mapped byte for byte (0xNN becomes U+00NN). Ends with a line break.
void writeJson(Sink& sink, const standin::CallResult& result, const std::vector<JsonLabel>& labels = {});

// The complete reading's form of a sheet, one line:
//   {"file": F, "sheet": S, "rows": R, "cols": C, "cells": [[v, ...], ...]}
// each value null (empty), a number, a string, true or false, {"error": "#N/A"},
// or {"date": "2006-02-01", "serial": 38749} ("date" null when the serial number
// names no day from 1900 to 9999). The grids carry the kinds.
// With `details` (--details), what the sheet holds beyond its values follows
// the cells, each left out when empty (docs/cellsift.md): "formulas" (A1 text
// by cell) and "formula_notes" (why a formula is given only in part), "merged",
// "state", "hidden_rows" (numbers from 1), "hidden_cols" (letters), "notes",
// "links".
void writeSheetJson(Sink& sink, const SheetGrids& grids, std::string_view file, std::string_view sheet,
                    const cellsift::reading::SheetDetails* details = nullptr);

// The complete reading's sheet list, one line: {"file": F, "sheets": [names]}.
// `states`: each sheet's state, in order (from the list read with its
// details; shorter or empty: the others visible), given as "states" beside
// the names when one is not visible.
void writeNamesJson(Sink& sink, std::string_view file, const std::vector<std::string>& names,
                    const std::vector<SheetState>& states);

}  // namespace cli
