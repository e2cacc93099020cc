// One call of the plug-in through the stand-in host, as one result record, with
// grids rendered as short strings so a test compares a whole result at once.
//
// Every call checks that the host got back every block and array and saw no bad free.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "interface/complete_reading.h"
#include "standin/host.h"

namespace plugintest {

struct Outcome {
  standin::CallResult result;
  bool raised() const { return result.raised; }
  const std::string& message() const { return result.error.message; }
  const std::string& identifier() const { return result.error.identifier; }
  const std::string& console() const { return result.console; }
  size_t outputCount() const { return result.outputs.size(); }
  const vxArray* output(size_t i) const {
    return i < result.outputs.size() ? result.outputs[i].get() : nullptr;
  }
  // The first output as "RxC: row|row", cells separated by ',' and '.' for NaN.
  std::string numbers() const;
  // The second output as "RxC: row|row", texts quoted, '.' for an empty cell.
  std::string texts() const;
  // The complete reading's kinds (third output) as "RxC: row|row", a letter a
  // cell: - empty, n number, d date, t text, b truth value, e error.
  std::string kinds() const;
  cellsift::WorkbookFacts facts{};  // the complete reading's
  std::string hookFaults;           // runComplete's, with the texts taken by its hook
};

struct Call {
  int outputs = 2;
  std::optional<std::string> sheet;
  uint64_t memoryLimit = 0;
};

// Calls vokFunction with the stream as a 1 x n uint8 array (and the sheet name as a char row).
Outcome run(std::string_view stream, const Call& call = {});
// The same call by the general walk alone (cellsift::generalWalkEntry), the fast walks off.
Outcome runGeneralWalk(std::string_view stream, const Call& call = {});
inline Outcome run(std::string_view stream, std::string sheet, int outputs = 2) {
  return run(stream, Call{outputs, std::move(sheet), 0});
}

// Calls the complete reading's entry, three outputs, with the sheet name (UTF-8)
// when there is one; its kinds output is a 1 x (rows * cols) uint8 row.
// With textsByHook, the texts are taken by the text hook and then put in a cell
// matrix of the numbers' size as the second output, so that texts() reads as
// without it; hookFaults says what the hook saw amiss (a second output that was
// not 0 x 0, a cell given twice), empty when nothing.
// A place (from 1) reads the sheet at that place of the sheet list, without a name.
// `generalWalk`: the call walks its records by the general walk alone.
Outcome runComplete(std::string_view stream, const std::optional<std::string>& sheet,
                    bool textsByHook = false, uint32_t place = 0, bool generalWalk = false);
inline Outcome runCompleteAt(std::string_view stream, uint32_t place, bool textsByHook = false) {
  return runComplete(stream, std::nullopt, textsByHook, place);
}

// The message of a failed field read at a site.
std::string readError(int site);

std::string renderNumbers(const vxArray* array);
std::string renderTexts(const vxArray* array);

}  // namespace plugintest
