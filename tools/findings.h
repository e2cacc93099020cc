// What the command tells the user beyond the plug-in's own notes: what of a
// sheet comes back empty and why, and what a refusal means. Every finding is
// one line, from the command's own walks of the stream (biff_scan.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "biff_scan.h"
#include "text_codec.h"

namespace cli {

// The plug-in's console notes with each line that comes more than once shown
// once, where it first came, with its count: "Skipping Unicode formatted
// string. (804 times)". Every line ends in a line end.
std::string collapseNotes(std::string_view console);

// Where the plug-in reads the sheet of the name `sheetBytes` (the bytes that it
// is given): the last BOUNDSHEET of that name, compared as the plug-in compares
// (up to a zero byte, at most 255 bytes); nothing when no entry has it.
std::optional<size_t> sheetStart(const StreamFacts& facts, std::string_view sheetBytes);

// The findings after a sheet was read, one line each. `texts`: the call asked
// for the text output.
std::vector<std::string> sheetFindings(const SheetFacts& sheet, const StreamFacts& facts, bool texts);

// "NAME is a BIFF4 workbook of 2 sheets ('First', 'Second')".
std::string describeBiff4Workbook(const std::string& name, const StreamFacts& facts,
                                  const TextDecoder& decoder);

// What the stream says of the plug-in's refusal with `message`, in one line,
// or nothing. `sheet`: the walk of the sheet asked for, when there is one;
// `bareStream`: the file is the stream itself (not a compound file's).
struct Refusal {
  std::string_view message;
  const StreamFacts& facts;
  const SheetFacts* sheet;
  std::optional<size_t> sheetOffset;
  std::string_view sheetName;  // as typed, for the line
  size_t streamSize;
  bool bareStream;
};
std::optional<std::string> explainRefusal(const Refusal& refusal);

}  // namespace cli
