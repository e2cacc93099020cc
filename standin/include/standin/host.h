// The stand-in host: what host-side code (tests, the cellsift command, the fuzz
// target, the benchmarks) uses to make arrays and to call a plug-in.
//
// The C interface that a plug-in sees (vx*, vok*) is declared in vx.h; this header
// is the C++ side of the host, which a plug-in never includes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "standin/vx.h"

namespace standin {

enum class ArrayClass { Double, Uint8, Char, Cell };

// Deletes an array that host-side code owns (inputs, outputs of a finished call).
struct ArrayDeleter {
  void operator()(vxArray* array) const;
};
using ArrayPtr = std::unique_ptr<vxArray, ArrayDeleter>;

// Making inputs.
ArrayPtr makeUint8Row(const uint8_t* bytes, size_t count);        // 1 x count uint8
ArrayPtr makeUint8Row(std::string_view bytes);                    // 1 x n uint8
ArrayPtr makeDoubleMatrix(size_t rows, size_t cols);              // rows x cols doubles, all 0
ArrayPtr makeCharRow(std::string_view text);                      // 1 x n char, bytes as they stand
ArrayPtr makeCharMatrix(size_t rows, size_t cols, std::string_view columnMajor);

// Reading arrays (any class).
ArrayClass classOf(const vxArray* array);
size_t rowsOf(const vxArray* array);
size_t colsOf(const vxArray* array);
const double* doublesOf(const vxArray* array);                   // Double only
const vxArray* cellAt(const vxArray* cells, size_t index);        // Cell only; null = empty cell
std::string charText(const vxArray* array);                       // Char only: the bytes

// A plug-in's entry point, as the host calls it.
using PluginEntry = void (*)(int outputCount, vxArray* outputs[], int inputCount, const vxArray* inputs[]);

struct CallOptions {
  uint64_t memoryLimit = 0;  // bytes one call may hold, arrays and blocks together; 0 = the default
};

// The default memory limit: 4 GiB, or half the machine's memory if that is less.
uint64_t defaultMemoryLimit();

struct HostError {
  std::string identifier;
  std::string message;
};

struct CallResult {
  std::vector<ArrayPtr> outputs;  // the result slots that were set, in slot order (none after an error)
  std::string console;            // everything printed through vokPrintf, in order
  bool raised = false;            // the call ended through vokErrMsgIdAndTxt or a host error
  bool hostRaised = false;        // ... and the host itself raised it (memory limit, bad request)
  HostError error;                // identifier and message when raised
  size_t blocksLeft = 0;          // vxMalloc/vxCalloc blocks live when the plug-in's call ended
  size_t arraysLeft = 0;          // arrays created in the call and neither handed over nor in a cell
  size_t badFrees = 0;            // vxFree of a pointer never handed out, or freed twice
  uint64_t peakBytes = 0;         // most bytes held at once during the call
};

// Calls a plug-in once. `inputs` stay the caller's. Whatever the plug-in left
// behind (blocks, arrays not handed over) is counted in the result and then freed,
// so the process leaks nothing. Room for one result slot exists even when
// outputCount is 0. Calls must not overlap.
CallResult callPlugin(PluginEntry entry, int outputCount, const std::vector<const vxArray*>& inputs,
                      const CallOptions& options = {});

}  // namespace standin
