// What the command tells the user beside the exact reading: what of a sheet
// comes back empty and why, and what a refusal means. Every finding is one
// line, found by comparing the exact reading with the complete one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reading/complete_call.h"
#include "reading_names.h"
#include "standin/host.h"

namespace cli {

// The lines of `console` past those of `shared`: each line of `shared` takes
// away one like it from `console`, the rest stay in their order.
std::string notesBeyond(std::string_view console, std::string_view shared);

// The notes of `console` in a few lines, each where it first came: a line that
// comes more than once is shown once, with its count ("Skipping Unicode
// formatted string. (804 times)"); lines that differ only in their one number
// are one line with their total ("Skipping 11248 bytes of extended strings.
// (the total of 687 notes)"), and those that differ in several numbers the
// first of them with the count of them all ("... (12 times in all, 3 more with
// other numbers)"). Every line ends in a line end.
std::string groupNotes(std::string_view console);

// The findings after a sheet was read, one line each: the cells that the
// complete reading `complete` has and the exact call `exact` lacks, by kind,
// and the numbers that the complete reading finds to be dates. `texts`: the
// exact call asked for the text output.
std::vector<std::string> sheetFindings(const standin::CallResult& exact, const CompleteRead& complete,
                                       bool texts);

// "NAME is a BIFF4 workbook of 2 sheets ('First', 'Second')"; `names` UTF-8.
std::string describeBiff4Workbook(const std::string& name, const std::vector<std::string>& names);

// What the complete reading says of the exact reading's refusal with `message`,
// in one line, or nothing. `overview`: the complete reading without a sheet
// name; `bareStream`: the file is the stream itself (not a compound file's);
// `bof`: the BOF record that begins the stream.
struct Refusal {
  std::string_view message;
  const CompleteRead& overview;
  bool bareStream;
  std::optional<FirstBof> bof;
};
std::optional<std::string> explainRefusal(const Refusal& refusal);

}  // namespace cli
