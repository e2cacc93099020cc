/*
 * Turns the difference between an exact and a complete reading into plain sentences for the user.
 * sheetFindings has compare walk the complete reading's grid cell by cell and count, by kind, what
 * the exact call left out; each kind of loss then becomes one line. explainRefusal works from the
 * message of a refusal instead and returns the first cause that fits, so the order of its tests
 * matters. notesBeyond and groupNotes rework console text: both split it into views of the
 * caller's buffer and build a new string from them. No state is kept between calls.
 */
#include "findings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "biff/messages.h"
#include "reading/sheet_grids.h"
#include "reading_names.h"

namespace cli {
namespace {

// Only 1 takes the singular: 1 gives "1 sheet", while 0 gives "0 sheets".
std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// 'a', 'b' and 'c'; past `most` names, "and N more".
std::string quotedList(const std::vector<std::string>& names, size_t most = 5) {
  std::string out;
  const size_t shown = names.size() < most ? names.size() : most;
  for (size_t i = 0; i < shown; ++i) {
    // The last name is joined by "and" only when the list is whole. Six names with the default
    // limit give five names parted by commas, and the line after the loop adds "and 1 more", so
    // "and" stands just once.
    if (i > 0) out += (i + 1 == shown && shown == names.size()) ? " and " : ", ";
    out += "'" + names[i] + "'";
  }
  if (shown < names.size()) out += " and " + std::to_string(names.size() - shown) + " more";
  return out;
}

// The cells of each kind that the complete reading has and the exact call lacks.
struct Lost {
  // Indexed by the cell kind itself, hence the one extra slot; compare skips kinds above kKindLast
  // before it counts.
  size_t counts[cellsift::kKindLast + 1] = {};
  // These cells did arrive, so they are in none of the counts above. Durations are included.
  size_t datesGiven = 0;  // dates that the exact call gives as numbers
};

// A cell counts as given when the exact call has a number or a text there; whether the two values
// agree is not checked. `complete` must hold a sheet, because its first output and its kinds are
// read directly; sheetFindings asks gaveSheet first.
Lost compare(const standin::CallResult& exact, const CompleteRead& complete, bool texts) {
  Lost lost;
  SheetGrids exactGrids;
  exactGrids.numbers = !exact.outputs.empty() ? exact.outputs[0].get() : nullptr;
  if (texts && exact.outputs.size() >= 2) exactGrids.texts = exact.outputs[1].get();
  const CellReader exactCells(exactGrids);
  const vxArray* numbers = complete.result.outputs[0].get();
  // The complete reading sets the bounds, so numberAt and textAt are also asked about positions
  // that a smaller exact output does not have.
  const size_t rows = standin::rowsOf(numbers), cols = standin::colsOf(numbers);
  const uint8_t* kinds = complete.kinds();
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < cols; ++c) {
      // Kinds lie row after row: with 4 columns, row 2 and column 1 (both from 0) is kinds[9].
      const uint8_t kind = kinds[r * cols + c];
      if (kind == cellsift::kKindEmpty || kind > cellsift::kKindLast) continue;
      // When the text output was not asked for, a missing text is no finding.
      if (kind == cellsift::kKindText && !texts) continue;
      const bool given = !std::isnan(exactCells.numberAt(r, c)) || exactCells.textAt(r, c) != nullptr;
      if (!given)
        ++lost.counts[kind];
      else if (kind == cellsift::kKindDate || kind == cellsift::kKindDuration)
        ++lost.datesGiven;
    }
  }
  return lost;
}

}  // namespace

namespace {

// The lines of `text`, without their line ends.
std::vector<std::string_view> noteLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // A line end closes a line and opens none: two lines that both end in one give two views, not
  // three. An empty line in between is kept as an empty view.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// `line` with each run of digits as one '#'.
std::string numbersLeftOut(std::string_view line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    // Only the first digit of a run leaves a mark, so "7 of 120" becomes "# of #" however long the
    // numbers are. Lines that differ only in their numbers thus get the same key in groupNotes.
    if (!digit)
      out.push_back(line[i]);
    else if (i == 0 || line[i - 1] < '0' || line[i - 1] > '9')
      out.push_back('#');
  }
  return out;
}

// The one run of digits of `line`: where it begins and how long it is.
struct NumberRun {
  size_t at = 0;
  size_t length = 0;
};
// For "Skipping 11248 bytes" this gives at 9 and length 5. The line must hold a digit.
NumberRun numberRun(std::string_view line) {
  NumberRun run;
  run.at = line.find_first_of("0123456789");
  run.length = line.find_first_not_of("0123456789", run.at);
  // A run that reaches the end of the line has no character after it, so the line's size serves as
  // its end.
  run.length = (run.length == std::string_view::npos ? line.size() : run.length) - run.at;
  return run;
}

}  // namespace

std::string notesBeyond(std::string_view console, std::string_view shared) {
  std::unordered_map<std::string_view, size_t> taken;
  for (const auto line : noteLines(shared)) ++taken[line];
  std::string out;
  for (const auto line : noteLines(console)) {
    // The earliest equal line is the one taken away: with A shared, a console of A, B, A leaves B,
    // A.
    if (auto it = taken.find(line); it != taken.end() && it->second > 0) {
      --it->second;
      continue;
    }
    out.append(line);
    out.push_back('\n');
  }
  return out;
}

std::string groupNotes(std::string_view console) {
  // The lines of one pattern. The views point into `console`, and `texts` serves as a set of the
  // distinct lines, its values unused.
  struct Group {
    std::string_view first;
    size_t count = 0;
    bool oneNumber = false;  // each line holds one number: the group's line is their total
    uint64_t total = 0;
    std::unordered_map<std::string_view, bool> texts;
  };
  std::vector<Group> groups;
  std::unordered_map<std::string, size_t> byPattern;
  for (const auto line : noteLines(console)) {
    const std::string pattern = numbersLeftOut(line);
    // The map holds an index, not a pointer, because groups may move its elements as it grows.
    // groups.size() is the place that the push_back below gives a new group.
    const auto [it, added] = byPattern.try_emplace(pattern, groups.size());
    if (added) groups.push_back({line, 0, std::count(pattern.begin(), pattern.end(), '#') == 1, 0, {}});
    Group& group = groups[it->second];
    ++group.count;
    group.texts.try_emplace(line, true);
    // A number of at most 15 digits is below 10^15, so stoull cannot overflow and the 64-bit total
    // has room for more than 18,000 of them. One longer number stops the adding for the whole
    // group, also for the lines that follow.
    if (group.oneNumber) {
      const NumberRun run = numberRun(line);
      // Longer than a total can hold: the lines are shown as the first of them.
      if (run.length > 15)
        group.oneNumber = false;
      else
        group.total += std::stoull(std::string(line.substr(run.at, run.length)));
    }
  }
  std::string out;
  for (const auto& group : groups) {
    // The total replaces the number in the first line: "Skipping 10 bytes." twice and "Skipping 20
    // bytes." once give "Skipping 40 bytes. (the total of 3 notes)". Equal lines are not added up,
    // since their number is true of each of them.
    if (group.texts.size() > 1 && group.oneNumber) {
      const NumberRun run = numberRun(group.first);
      out.append(group.first.substr(0, run.at));
      out += std::to_string(group.total);
      out.append(group.first.substr(run.at + run.length));
      out += " (the total of " + std::to_string(group.count) + " notes)";
    } else {
      out.append(group.first);
      // The second figure counts distinct lines, not their repeats: 12 lines in 4 forms give "12
      // times in all, 3 more with other numbers".
      if (group.texts.size() > 1)
        out += " (" + std::to_string(group.count) + " times in all, " +
               std::to_string(group.texts.size() - 1) + " more with other numbers)";
      else if (group.count > 1)
        out += " (" + std::to_string(group.count) + " times)";
    }
    out.push_back('\n');
  }
  return out;
}

std::vector<std::string> sheetFindings(const standin::CallResult& exact, const CompleteRead& complete,
                                       bool texts) {
  std::vector<std::string> lines;
  // A raised error leaves no exact reading to compare; explainRefusal deals with that case.
  if (!complete.gaveSheet() || exact.raised) return lines;
  const Lost lost = compare(exact, complete, texts);
  // Both kinds share one line, with the split at its end: 3 truth values and 1 error give "4 cells
  // come back empty ...: 3 truth values, 1 error".
  const size_t truths = lost.counts[cellsift::kKindBool], errors = lost.counts[cellsift::kKindError];
  if (truths + errors > 0) {
    std::string which;
    if (truths > 0) which = plural(truths, "truth value", "truth values");
    if (truths > 0 && errors > 0) which += ", ";
    if (errors > 0) which += plural(errors, "error", "errors");
    lines.push_back(plural(truths + errors, "cell comes", "cells come") +
                    " back empty because the plug-in does not read truth values or errors (BOOLERR "
                    "records, formula results of those kinds): " +
                    which);
  }
  if (const size_t n = lost.counts[cellsift::kKindText]; n > 0)
    lines.push_back(plural(n, "text comes", "texts come") + " back empty because the plug-in does not read " +
                    (n == 1 ? "it" : "them") +
                    " (texts stored in two-byte (UTF-16) characters, RSTRING records, formula text "
                    "results)");
  // Lost dates and durations are counted as numbers here, while datesGiven holds those that
  // arrived, so no cell is told of in both lines.
  if (const size_t n = lost.counts[cellsift::kKindNumber] + lost.counts[cellsift::kKindDate] +
                       lost.counts[cellsift::kKindDuration];
      n > 0)
    lines.push_back(plural(n, "number comes", "numbers come") +
                    " back empty because the plug-in does not read " + (n == 1 ? "it" : "them") +
                    " (cell records of BIFF2-4 layouts it does not know, records after a record of ID 0 "
                    "that ends the sheet early)");
  // The count can exceed the offsets that are kept, so the loop stops at kEmbeddedKept and ", ..."
  // stands for the rest.
  if (const int32_t n = complete.facts.embeddedCount; n > 0) {
    std::string offsets;
    for (int32_t i = 0; i < n && i < cellsift::kEmbeddedKept; ++i)
      offsets += (i > 0 ? ", " : "") + std::to_string(complete.facts.embeddedOffsets[i]);
    if (n > cellsift::kEmbeddedKept) offsets += ", ...";
    lines.push_back(n == 1 ? "an embedded chart (at offset " + offsets +
                                 ") was passed over: its cached values are not cells of the sheet"
                           : std::to_string(n) + " embedded charts (at offsets " + offsets +
                                 ") were passed over: their cached values are not cells of the sheet");
  }
  // The date system is named because a serial number alone fixes no day: 1 is 1900-01-01 in one
  // system and 1904-01-02 in the other.
  if (const size_t n = lost.datesGiven; n > 0)
    lines.push_back(
        std::to_string(n) +
        (n == 1 ? " number is formatted as a date or time: it comes back as the serial number in its cell"
                : " numbers are formatted as dates or times: they come back as the serial numbers in "
                  "their cells") +
        ", days of the workbook's " +
        (complete.facts.date1904 ? "1904 date system (0 = 1904-01-01)"
                                 : "1900 date system (1 = 1900-01-01)"));
  return lines;
}

std::string describeBiff4Workbook(const std::string& name, const std::vector<std::string>& names) {
  std::string out = name + " is a BIFF4 workbook";
  if (names.empty()) return out;
  return out + " of " + plural(names.size(), "sheet", "sheets") + " (" + quotedList(names) + ")";
}

namespace {

std::string hex4(uint16_t value) {
  char text[8];
  // A 16-bit value needs at most four hex digits, so the text is six characters and its NUL fits
  // in the 8 bytes: 1280 gives "0x0500".
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// A stream whose BOF names no version: what the plug-in makes of it.
std::string unnamedVersion(const FirstBof& bof, const CompleteRead& overview) {
  return "the stream begins with a BOF record of BIFF5's ID (0x0809) whose " +
         plural(bof.bodyLength, "byte", "bytes") + " of body name no BIFF version (version word " +
         hex4(bof.versionWord) +
         "; BIFF5 has 0x0500, BIFF8 0x0600): the plug-in takes it for a BIFF5 worksheet without its "
         "workbook, "
         "and reads nothing of it" +
         (overview.gaveSheet() ? "; cellsift reads its cells by their record IDs without --exact" : "");
}

}  // namespace

std::optional<std::string> explainRefusal(const Refusal& refusal) {
  const CompleteRead& overview = refusal.overview;
  const std::string_view message = refusal.message;
  // Must come before the test for the invalid record ID alone: the same message can arise here,
  // and that branch would blame BIFF2 or a damaged stream instead of the BOF record.
  if (refusal.bof && refusal.bof->namesNoVersion() &&
      (isMessage(message, cellsift::kNoDataMessage) || isMessage(message, cellsift::kSheetNotFoundFormat) ||
       isMessage(message, cellsift::kInvalidRecordIdMessage)))
    return unnamedVersion(*refusal.bof, overview);
  if (isMessage(message, cellsift::kInvalidRecordIdMessage)) {
    if (overview.facts.biffVersion == 2)
      return "BIFF2 files cannot be read by the plug-in: BIFF2 gives its DIMENSIONS record the ID 0, which "
             "the plug-in refuses, nor does it read most of BIFF2's cell records; cellsift reads them "
             "without "
             "--exact";
    // The advice to leave out --exact is added only when the complete reading itself did not raise
    // an error.
    return std::string(
               "a record of the workbook's globals has ID 0, which the plug-in refuses there: the "
               "stream looks damaged") +
           (overview.result.raised ? "" : "; cellsift passes over it without --exact");
  }
  if (isMessage(message, cellsift::kTwoByteSheetNameMessage)) {
    std::vector<std::string> names;
    const std::vector<std::string> all = overview.names();
    const std::vector<bool> twoByte = overview.twoByteNames();
    // The two lists run side by side, one flag for each name; stopping at the shorter keeps both
    // indexes in range.
    for (size_t i = 0; i < all.size() && i < twoByte.size(); ++i) {
      if (twoByte[i]) names.push_back(all[i]);
    }
    // When no name is marked, the sentence still holds but names none.
    const std::string which = names.empty()       ? std::string("a sheet name is")
                              : names.size() == 1 ? "the sheet name " + quotedList(names) + " is"
                                                  : "the sheet names " + quotedList(names) + " are";
    return which +
           " stored in two-byte (UTF-16) characters, which the plug-in does not read: it reads no sheet of "
           "this workbook, nor its sheet list" +
           (overview.gaveList() ? "; cellsift reads them without --exact" : "");
  }
  if (isReadFailure(message))
    return std::string("the stream ends inside a record, or before the sheet: ") +
           (refusal.bareStream ? "the file" : "the workbook stream") + " looks truncated";
  // An unknown message gets no explanation, and the caller can tell this from an empty one.
  return std::nullopt;
}

}  // namespace cli
