// The complete reading's calls: the core's entry (host/complete_reading.h),
// linked into the command and called through the stand-in host, with the hooks
// that make its kinds output and decode BIFF2-7 texts from their code page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/complete_reading.h"
#include "standin/host.h"

namespace cli {

struct CompleteRead {
  standin::CallResult result;
  cellsift::WorkbookFacts facts{-1, 0, false};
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
};

// The complete reading of `stream` (the workbook stream, a 1 x n uint8 array):
// the sheet named `sheet` (UTF-8), or, without one, the sheet list (a file
// without one gives its sheet).
// A text hook (host/complete_reading.h), when given, takes a sheet's texts
// instead of outputs[1]'s cell matrix.
struct TextHook {
  void (*take)(void* context, size_t row, size_t col, const char* utf8, size_t bytes);
  void* context;
};
CompleteRead readComplete(const vxArray* stream, const std::optional<std::string>& sheet,
                          TextHook texts = {nullptr, nullptr});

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

}  // namespace cli
