#include "findings.h"

#include <unordered_map>

#include "biff/messages.h"
#include "biff/record_table.h"

namespace cli {

using cellsift::CellValue;

namespace {

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// 'a', 'b' and 'c'; past `most` names, "and N more".
std::string quotedList(const std::vector<std::string>& names, size_t most = 5) {
  std::string out;
  const size_t shown = names.size() < most ? names.size() : most;
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) out += (i + 1 == shown && shown == names.size()) ? " and " : ", ";
    out += "'" + names[i] + "'";
  }
  if (shown < names.size()) out += " and " + std::to_string(names.size() - shown) + " more";
  return out;
}

// What a cell of a record kind that the plug-in does not read holds.
const char* unreadKindHolds(uint16_t id) {
  const cellsift::RecordInfo* row = cellsift::recordInfo(id);
  switch (row != nullptr ? row->holds : CellValue::None) {
    case CellValue::RichText:
      return "rich text";
    case CellValue::TruthOrError:
      return "truth value or error";
    case CellValue::FormulaText:
      return "formula text result";
    case CellValue::WholeNumber:
      return "whole number";
    case CellValue::Number:
      return "number";
    case CellValue::Text:
      return "text";
    default:
      return "cell";
  }
}

std::string hex16(uint16_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "0x";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(v >> shift) & 0xF]);
  return out;
}

// True when `text` is what the plug-in's printf `format` gives: its literal
// parts as they stand, a number for each %d and any text for each %s.
bool isMessage(std::string_view text, std::string_view format) {
  while (!format.empty()) {
    if (format.size() >= 2 && format[0] == '%' && format[1] == 'd') {
      size_t digits = text.starts_with('-') ? 1 : 0;
      const size_t first = digits;
      while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
      if (digits == first) return false;
      text.remove_prefix(digits);
      format.remove_prefix(2);
    } else if (format.size() >= 2 && format[0] == '%' && format[1] == 's') {
      format.remove_prefix(2);
      for (size_t taken = 0; taken <= text.size(); ++taken) {
        if (isMessage(text.substr(taken), format)) return true;
      }
      return false;
    } else {
      if (text.empty() || text[0] != format[0]) return false;
      text.remove_prefix(1);
      format.remove_prefix(1);
    }
  }
  return text.empty();
}

bool isAnyMessage(std::string_view text, std::initializer_list<std::string_view> formats) {
  for (const std::string_view format : formats) {
    if (isMessage(text, format)) return true;
  }
  return false;
}

std::string explainCut(const CutRecord& cut, bool bareStream) {
  std::string where;
  if (cut.headerCut) {
    where = "the record header at offset " + std::to_string(cut.offset) + " (" +
            std::to_string(cut.available) + " of its 4 bytes are there)";
  } else {
    const char* name = cellsift::recordName(cut.id);
    where = std::string("the ") + (name != nullptr ? name : "") +
            (name != nullptr ? " record" : "record of ID ") + (name != nullptr ? "" : hex16(cut.id)) +
            " at offset " + std::to_string(cut.offset) + " (" +
            plural(cut.length, "body byte", "body bytes") + " declared, " + std::to_string(cut.available) +
            " there)";
  }
  return "the stream ends inside " + where + ": " + (bareStream ? "the file" : "the workbook stream") +
         " looks truncated";
}

}  // namespace

std::string collapseNotes(std::string_view console) {
  std::vector<std::string_view> order;
  std::vector<size_t> counts;
  std::unordered_map<std::string_view, size_t> seen;
  size_t at = 0;
  while (at < console.size()) {
    size_t end = console.find('\n', at);
    if (end == std::string_view::npos) end = console.size();
    const std::string_view line = console.substr(at, end - at);
    at = end + 1;
    const auto [it, added] = seen.try_emplace(line, order.size());
    if (added) {
      order.push_back(line);
      counts.push_back(1);
    } else {
      ++counts[it->second];
    }
  }
  std::string out;
  for (size_t i = 0; i < order.size(); ++i) {
    out.append(order[i]);
    if (counts[i] > 1) out += " (" + std::to_string(counts[i]) + " times)";
    out.push_back('\n');
  }
  return out;
}

std::optional<size_t> sheetStart(const StreamFacts& facts, std::string_view sheetBytes) {
  auto asCompared = [](std::string_view name) {
    name = name.substr(0, name.find('\0'));
    return name.substr(0, 255);
  };
  const std::string_view wanted = asCompared(sheetBytes);
  std::optional<size_t> start;
  for (const auto& entry : facts.sheets) {
    if (!entry.twoByte && asCompared(entry.name) == wanted) start = entry.offset;
  }
  return start;
}

std::vector<std::string> sheetFindings(const SheetFacts& sheet, const StreamFacts& facts, bool texts) {
  std::vector<std::string> lines;
  if (!sheet.unread.empty()) {
    size_t total = 0;
    std::string kinds;
    for (const auto& [id, count] : sheet.unread) {
      total += count;
      if (!kinds.empty()) kinds += ", ";
      kinds += std::to_string(count) + " " + cellsift::recordName(id) + " (" + unreadKindHolds(id) + ")";
    }
    lines.push_back(plural(total, "cell comes", "cells come") +
                    " back empty because the plug-in does not read " +
                    (total == 1 ? "its record: " : "their records: ") + kinds);
  }
  if (texts && sheet.twoByteTexts > 0)
    lines.push_back(plural(sheet.twoByteTexts, "text is", "texts are") +
                    " stored in two-byte (UTF-16) characters, which the plug-in does not read: " +
                    (sheet.twoByteTexts == 1 ? "its cell comes" : "their cells come") + " back empty");
  if (sheet.zeroIdEnd && sheet.recordsAfterZero > 0) {
    std::string after = plural(sheet.recordsAfterZero, "record", "records") + " after it";
    if (sheet.cellsAfterZero > 0) after += " (" + std::to_string(sheet.cellsAfterZero) + " of them cells)";
    lines.push_back("the sheet ends early, at a record of ID 0 at offset " +
                    std::to_string(*sheet.zeroIdEnd) + ": the " + after +
                    (sheet.recordsAfterZero == 1 ? " is" : " are") + " not read");
  }
  if (!sheet.charts.empty()) {
    std::string offsets;
    for (const size_t offset : sheet.charts)
      offsets += (offsets.empty() ? "" : ", ") + std::to_string(offset);
    lines.push_back(sheet.charts.size() == 1
                        ? "an embedded chart (at offset " + offsets +
                              ") was passed over: its cached values are not cells of the sheet"
                        : std::to_string(sheet.charts.size()) + " embedded charts (at offsets " + offsets +
                              ") were passed over: their cached values are not cells of the sheet");
  }
  if (sheet.dateNumbers > 0)
    lines.push_back(
        std::to_string(sheet.dateNumbers) +
        (sheet.dateNumbers == 1
             ? " number is formatted as a date or time: it comes back as the serial number in its cell"
             : " numbers are formatted as dates or times: they come back as the serial numbers in "
               "their cells") +
        ", days of the workbook's " +
        (facts.date1904 ? "1904 date system (0 = 1904-01-01)" : "1900 date system (1 = 1900-01-01)"));
  return lines;
}

std::string describeBiff4Workbook(const std::string& name, const StreamFacts& facts,
                                  const TextDecoder& decoder) {
  std::string out = name + " is a BIFF4 workbook";
  if (facts.bundledSheets.empty()) return out;
  std::vector<std::string> names;
  for (const auto& bytes : facts.bundledSheets) {
    names.emplace_back();
    decoder.append(bytes, names.back());
  }
  return out + " of " + plural(names.size(), "sheet", "sheets") + " (" + quotedList(names) + ")";
}

std::optional<std::string> explainRefusal(const Refusal& refusal) {
  const StreamFacts& facts = refusal.facts;
  const std::string_view message = refusal.message;
  if (isMessage(message, cellsift::kInvalidRecordIdMessage) && facts.zeroIdAt) {
    const std::string at = std::to_string(*facts.zeroIdAt);
    if (facts.biffVersion == 2)
      return "BIFF2 files cannot be read: BIFF2 gives its DIMENSIONS record the ID 0 (here at offset " + at +
             "), which the plug-in refuses, nor does it read most of BIFF2's cell records; save the file in "
             "a "
             "later .xls format (Excel 97-2003, say)";
    return "the record at offset " + at +
           " has ID 0, which the plug-in refuses in the workbook's globals: the stream looks damaged";
  }
  if (isMessage(message, cellsift::kTwoByteSheetNameMessage)) {
    std::vector<std::string> names;
    for (const auto& entry : facts.sheets) {
      if (entry.twoByte) names.push_back(utf8FromUtf16le(entry.name));
    }
    if (names.empty()) return std::nullopt;
    return std::string(names.size() == 1 ? "the sheet name " : "the sheet names ") + quotedList(names) +
           (names.size() == 1 ? " is" : " are") +
           " stored in two-byte (UTF-16) characters, which the plug-in does not read: it reads no sheet of "
           "this "
           "workbook, nor its sheet list";
  }
  const bool readFailure = isAnyMessage(
      message, {cellsift::kRecordIdUnreadableMessage, cellsift::kRecordLengthUnreadableMessage,
                cellsift::kMulRkSpanFormat, cellsift::kReadErrorFormat, cellsift::kNoDataMessage});
  if (!readFailure) return std::nullopt;
  if (facts.cut) return explainCut(*facts.cut, refusal.bareStream);
  if (refusal.sheetOffset && *refusal.sheetOffset + 4 > refusal.streamSize)
    return "the sheet '" + std::string(refusal.sheetName) + "' begins at offset " +
           std::to_string(*refusal.sheetOffset) + ", past the end of the stream (" +
           plural(refusal.streamSize, "byte", "bytes") +
           "): " + (refusal.bareStream ? "the file" : "the workbook stream") + " looks truncated";
  if (refusal.sheet != nullptr && refusal.sheet->cut)
    return explainCut(*refusal.sheet->cut, refusal.bareStream);
  return std::nullopt;
}

}  // namespace cli
