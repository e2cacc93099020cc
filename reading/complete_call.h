// The complete reading's calls: the core's entry (interface/complete_reading.h),
// linked into the command and called through the stand-in host, with the hooks
// that make its kinds output and decode BIFF2-7 texts from their code page.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interface/complete_reading.h"
#include "reading/number_format.h"
#include "reading/sheet_details.h"
#include "standin/host.h"

namespace cellsift::reading {

// What a call gives for cells shown as their formats show them, when asked:
// the workbook's formats and each number's XF, row by row over the sheet's
// cells (empty where the call gave none: with `everyCell` false, the XFs are
// asked for only where some format shows elapsed time or an era date).
struct ShownFormats {
  WorkbookFormats formats;
  std::vector<uint16_t> xfs;
  bool everyCell = false;
};
struct CompleteRead {
  standin::CallResult result;
  cellsift::WorkbookFacts facts{-1, 0, false, false, 0, {}};
  // A code page that the command does not know, met in the call (its texts
  // were read as Windows-1252); 0 when none.
  uint16_t unknownCodePage = 0;

  // The call gave a sheet (its three outputs), not the sheet list.
  bool gaveSheet() const {
    return !result.raised && result.outputs.size() >= 3 && result.outputs[2] != nullptr;
  }
  // The call gave the sheet list: its names (UTF-8), in order.
  bool gaveList() const { return !result.raised && !gaveSheet() && result.outputs.size() >= 2; }
  std::vector<std::string> names() const;
  // For each of names(): whether the workbook stores it in two-byte characters.
  std::vector<bool> twoByteNames() const;
  // The call refused an encrypted workbook (a FILEPASS record).
  bool encrypted() const;
  // The kinds of the sheet it gave, a byte a cell row by row; null for none.
  const uint8_t* kinds() const;
  // The workbook's formats and the XFs of the sheet's numbers, where asked for.
  std::shared_ptr<const ShownFormats> shown;
};

// The workbook stream that a complete call reads: the plug-in's input (a 1 x n
// uint8 array), and whether its record bodies after FILEPASS were decrypted in
// place (reading/decryption.h), which the call then reads as any others; an
// encrypted stream not decrypted is refused.
struct StreamInput {
  StreamInput(const vxArray* stream, bool bodiesDecrypted = false)  // NOLINT(google-explicit-constructor)
      : array(stream), decrypted(bodiesDecrypted) {}
  const vxArray* array;
  bool decrypted;
};

// The complete reading of `stream` (the workbook stream, a 1 x n uint8 array):
// the first sheet named `sheet` (UTF-8), or, without one, the sheet list (a file
// without one gives its sheet).
// `report` is handed the call's result when it has returned, to say (or count)
// what the call left behind: the caller's own way (the command's reportLeftovers for the
// command).
// A text hook (interface/complete_reading.h), when given, takes a sheet's texts
// instead of outputs[1]'s cell matrix. The read keeps the workbook's formats,
// and each number's XF with `everyCellsFormat` (or where a format shows
// elapsed time).
using LeftoversReport = void (*)(const standin::CallResult& result);
struct TextHook {
  void (*take)(void* context, size_t row, size_t col, const char* utf8, size_t bytes);
  void* context;
};
// `details`, when given, gets what the sheet holds beyond its values (its
// formulas, merged ranges, ...: reading/sheet_details.h), read in the same walk;
// for the sheet list, the sheets' states.
CompleteRead readComplete(StreamInput stream, const std::optional<std::string>& sheet, LeftoversReport report,
                          TextHook texts = {nullptr, nullptr}, SheetDetails* details = nullptr,
                          bool everyCellsFormat = false);
// The same for the sheet at `index` (from 0) of the sheet list, whatever its
// name (the one sheet of a file without a list).
CompleteRead readCompleteAt(StreamInput stream, size_t index, LeftoversReport report,
                            TextHook texts = {nullptr, nullptr}, SheetDetails* details = nullptr,
                            bool everyCellsFormat = false);

// The sheet's kinds as a reader that knows neither durations nor era dates
// gives them (xlrd, and pandas over it): a duration is a date where its format
// has a clock's codes too ([h]:mm:ss), else a number ([h]); a date of era or
// calendar codes alone ([$-411]e) is a number. Empty when those are the
// call's own kinds, row by row as kinds().
std::vector<uint8_t> clocklessKinds(const CompleteRead& read);

// True when `text` is what the plug-in's printf `format` (biff/messages.h)
// gives: its literal parts as they stand, a number for each %d and any text for
// each %s.
bool isMessage(std::string_view text, std::string_view format);

// True for the messages of a stream that ends inside a record (or a record that
// cannot be read whole).
bool isReadFailure(std::string_view message);

// A refusal of the complete reading in cellsift's own words, whoever reads (the
// command, Python): one sentence about `subject` (the file's name, "the
// workbook"), without a line end, and an identifier of cellsift's:
// cellsift:encrypted, cellsift:noSuchSheet, cellsift:tooLarge or
// cellsift:damaged. Nothing for an error that is not the plug-in's (the host's
// own, out of memory). The exact reading keeps the host's identifier and text.
struct RefusalWords {
  const char* identifier;
  std::string sentence;
};
std::optional<RefusalWords> refusalWords(const standin::HostError& error, const std::string& subject);

// The BOF record that begins the stream, when one does.
struct FirstBof {
  uint16_t id;
  uint16_t bodyLength;
  uint16_t versionWord;
  // It names no BIFF version (biff/record_table.h, bofNamesNoVersion).
  bool namesNoVersion() const;
};
std::optional<FirstBof> firstBof(const vxArray* stream);

// Whether a call ended for want of memory (the host's "standin:outOfMemory"):
// the system gave no more (a limit such as ulimit -v, or the machine's memory
// taken), or the call asked for more than a call may hold (4 GiB, or half the
// machine's memory), or for a size past the address space: a sheet too large
// to read.
enum class MemoryFault { None, System, TooLarge };
MemoryFault memoryFault(const standin::CallResult& result);

// The BIFF version of the BOF record that begins the stream (2, 3, 4, 7, 8), or
// -1: what a refused call's facts leave unsaid.
int firstBofVersion(const vxArray* stream);

}  // namespace cellsift::reading
